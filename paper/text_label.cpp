/*
 * Shows wrapped, centred text whose height depends on the width it is given. Measuring and
 * painting take the same padding off both sides, so the lines drawn match the height reported for
 * that width. No padding is added above or below.
 */
#include "paper/text_label.h"

#include "paper/text_block.h"

#include <QPainter>
#include <cmath>
#include <limits>
#include <utility>

namespace wrenfal {

CentredTextLabel::CentredTextLabel(QFont font, QColor color, int horizontalPadding, QWidget* parent)
    : QWidget(parent)
    , font_(std::move(font))
    , color_(color)
    , padding_(horizontalPadding) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CentredTextLabel::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    // The new text may need another size, so the parent layout is told as well as the painting.
    updateGeometry();
    update();
}

QSize CentredTextLabel::sizeHint() const {
    const QSizeF size = wrappedTextSize(text_, font_, std::numeric_limits<int>::max() / 2);
    return {static_cast<int>(std::ceil(size.width())) + 2 * padding_,
            static_cast<int>(std::ceil(size.height()))};
}

int CentredTextLabel::heightForWidth(int width) const {
    // A width of 200 with padding 12 wraps at 176; widths smaller than the padding fall back to 1.
    return static_cast<int>(
        std::ceil(wrappedTextSize(text_, font_, std::max(width - 2 * padding_, 1)).height()));
}

void CentredTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCentredText(painter, QRectF(rect()).adjusted(padding_, 0, -padding_, 0), text_, font_, color_);
}

} // namespace wrenfal
