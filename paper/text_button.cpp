/*
 * Measures and paints a button that consists of wrapped text inside padding. sizeHint and
 * heightForWidth both go through sizeFor, and paintEvent measures the text again for the rectangle
 * it was actually given. Measuring uses the style's font and painting uses drawnFont, which
 * differs only in its underline, so hovering does not alter the measured size.
 */
#include "paper/text_button.h"

#include "paper/paper_theme.h"
#include "paper/text_block.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace wrenfal {

TextButton::TextButton(Style style, QWidget* parent)
    : PaintedButton(parent)
    , style_(std::move(style)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool TextButton::isUnderlined() const {
    return style_.underline == Underline::always || isHovered();
}

QFont TextButton::drawnFont() const {
    QFont font = style_.font;
    font.setUnderline(isUnderlined());
    return font;
}

QSize TextButton::sizeFor(int availableWidth) const {
    const int horizontal = style_.padding.left() + style_.padding.right();
    const int vertical = style_.padding.top() + style_.padding.bottom();
    const qreal textWidth = std::max(availableWidth - horizontal, 1);
    const QSizeF text = wrappedTextSize(QAbstractButton::text(), style_.font, textWidth);
    // With 8 of padding on each side and text 100 wide, 300 available gives 116. The result is
    // never wider than what is available, even where the padding alone exceeds it.
    const int width = std::min(static_cast<int>(std::ceil(text.width())) + horizontal, availableWidth);
    const int height = std::max(static_cast<int>(std::ceil(text.height())) + vertical, style_.minimumHeight);
    return {width, height};
}

QSize TextButton::sizeHint() const {
    // Half the int range serves as a practically unlimited width, so the hint is that of unwrapped
    // text.
    return sizeFor(std::numeric_limits<int>::max() / 2);
}

int TextButton::heightForWidth(int width) const {
    return sizeFor(width).height();
}

void TextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        painter.setOpacity(0.6);
    }
    const QRectF inner = QRectF(rect()).marginsRemoved(style_.padding.toMarginsF());
    const QSizeF text = wrappedTextSize(QAbstractButton::text(), style_.font, inner.width());
    // The text block is centred vertically when the button is taller than it (the minimum height).
    const QRectF box(inner.left(), inner.top() + std::max((inner.height() - text.height()) / 2, 0.0),
                     inner.width(), text.height());
    paintCentredText(painter, box, QAbstractButton::text(), drawnFont(), style_.color);
    if (showsFocusRing()) {
        painter.setPen(focusRingPen());
        // Without a brush the ring stays an outline and does not cover the text painted before it.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

} // namespace wrenfal
