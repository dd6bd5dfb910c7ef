/*
 * Breaks text into centred lines, either to measure it or to paint it. Both functions go through
 * layOut, so for the same text, font and width the painted lines break where the measured ones
 * did. Each call builds its own layout and keeps nothing afterwards.
 */
#include "paper/text_block.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace wrenfal {
namespace {

// Lays `text` out at `width`; lines are placed from y = 0 downwards.
void layOut(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(Qt::AlignHCenter);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A zero or negative width, as when padding exceeds a widget's width, is laid out as 1.
        line.setLineWidth(std::max(width, qreal(1)));
        line.setPosition({0, y});
        y += line.height();
    }
    layout.endLayout();
}

} // namespace

QSizeF wrappedTextSize(const QString& text, const QFont& font, qreal width) {
    if (text.isEmpty()) {
        return {0, 0};
    }
    QTextLayout layout(text, font);
    layOut(layout, width);
    qreal widest = 0;
    qreal height = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        // The natural width is what the text itself fills; the line's set width would just return
        // the width passed in.
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
        height += layout.lineAt(i).height();
    }
    // Rounding up keeps fractions from being cut off: two lines of 18.4 need 37, not 36.
    return {std::ceil(widest), std::ceil(height)};
}

void paintCentredText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                      const QColor& color) {
    if (text.isEmpty()) {
        return;
    }
    QTextLayout layout(text, font);
    layOut(layout, rect.width());
    painter.save();
    painter.setPen(color);
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

} // namespace wrenfal
