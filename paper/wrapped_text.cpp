#include "paper/wrapped_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <algorithm>

namespace wrenfal {

WrappedText::WrappedText(const QString& text, const QFont& font, qreal width, Qt::Alignment alignment,
                         qreal lineGap, qreal lineHeight)
    : layout_(std::make_unique<QTextLayout>(text, font)) {
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    // Keep the shaped glyphs: without them every draw shapes the text again.
    layout_->setCacheEnabled(true);

    const QFontMetricsF metrics(font);
    const qreal pitch = metrics.lineSpacing() * lineHeight;
    // Half-leading above each line when the pitch is stretched, so the letters stay in the middle.
    const qreal lead = (pitch - metrics.lineSpacing()) / 2;
    const qreal trailing = font.letterSpacingType() == QFont::AbsoluteSpacing ? font.letterSpacing() : 0;
    // No lines for no text (Qt would lay out one empty line).
    if (text.isEmpty()) {
        return;
    }
    layout_->beginLayout();
    for (int index = 0;; ++index) {
        QTextLine line = layout_->createLine();
        if (!line.isValid()) {
            break;
        }
        // Room for the trailing spacing too, so that aligning a line places its visible letters.
        line.setLineWidth(std::max<qreal>(width, 1) + trailing);
        // Every baseline where the primary face puts it, whichever face the line's glyphs come from.
        const qreal baseline = index * (pitch + lineGap) + lead + metrics.ascent();
        line.setPosition(QPointF(0, baseline - line.ascent()));
        naturalWidth_ = std::max(naturalWidth_, line.naturalTextWidth() - trailing);
    }
    layout_->endLayout();
    const int lines = layout_->lineCount();
    height_ = lines == 0 ? 0 : lines * pitch + (lines - 1) * lineGap;
}

void WrappedText::draw(QPainter& painter, QPointF topLeft) const {
    layout_->draw(&painter, topLeft);
}

} // namespace wrenfal
