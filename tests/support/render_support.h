#pragma once

// Helpers for render checks: a widget grabbed on paper, kept as a PNG in the build folder to look at.

#include "paper/paper_theme.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

namespace wrenfal {

// The widget drawn over the paper background, as the screens show it.
inline QImage renderOnPaper(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(PaperTheme::paper);
    QPainter painter(&image);
    widget.render(&painter, {}, {}, QWidget::DrawChildren);
    painter.end();
    return image;
}

inline void keepRender(const QImage& image, const QString& name) {
    const QDir dir(QStringLiteral(WRENFAL_RENDER_DIR));
    dir.mkpath(QStringLiteral("."));
    image.save(dir.filePath(name + QStringLiteral(".png")));
}

// Colour distance as the largest channel difference.
inline int colourDistance(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Pixels within `rect` of `image` that differ from the paper by more than `threshold`.
inline int inkedPixels(const QImage& image, const QRect& rect, int threshold) {
    int inked = 0;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            inked += colourDistance(image.pixel(x, y), PaperTheme::paper.rgb()) > threshold ? 1 : 0;
        }
    }
    return inked;
}

} // namespace wrenfal
