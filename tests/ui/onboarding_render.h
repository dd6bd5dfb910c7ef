#pragma once

// Render checks shared by the onboarding and settings tests: where the ink of a rendered page lies.

#include "render_support.h"

#include <QImage>
#include <QRect>

namespace wrenfal {

// The bounding box of the pixels within `area` that differ from the paper by more than `threshold`.
inline QRect inkBounds(const QImage& image, QRect area = {}, int threshold = 40) {
    if (area.isNull()) {
        area = image.rect();
    }
    const QRgb paper = PaperTheme::paper.rgb();
    int left = area.right() + 1, right = area.left() - 1, top = area.bottom() + 1, bottom = area.top() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (colourDistance(image.pixel(x, y), paper) > threshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < left ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace wrenfal
