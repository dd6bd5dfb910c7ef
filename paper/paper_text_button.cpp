/*
 * Lays out and paints a text button on top of PaintedButton's hover and focus state. sizeFor is
 * the one place that turns text, padding and minimum into a size, and both hints and
 * heightForWidth go through it. Painting wraps the text again inside the padded rectangle, places
 * it vertically by the alignment and shows keyboard focus as an underline or a ring.
 */
#include "paper/paper_text_button.h"

#include "paper/paper_theme.h"
#include "paper/wrapped_text.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace wrenfal {

PaperTextButton::PaperTextButton(qreal fontSize, QColor colour, Qt::Alignment alignment, QSize minimumSize,
                                 QWidget* parent)
    : PaintedButton(parent)
    , colour_(colour)
    , alignment_(alignment)
    , minimum_(minimumSize) {
    setFont(PaperTheme::serif(fontSize));
}

qreal PaperTextButton::drawnOpacity() const {
    return isEnabled() ? 1.0 : disabledOpacity_;
}

void PaperTextButton::setDisabledOpacity(qreal opacity) {
    disabledOpacity_ = opacity;
    update();
}

void PaperTextButton::setUnderline(Underline underline) {
    underline_ = underline;
    update();
}

bool PaperTextButton::isUnderlined() const {
    // Focus adds an underline except under `always`, where it would make no visible difference;
    // paintEvent draws the ring for that case.
    switch (underline_) {
    case Underline::always:
        return true;
    case Underline::whileHovered:
        return isHovered() || showsFocusRing();
    case Underline::never:
        return showsFocusRing();
    }
    return false;
}

QFont PaperTextButton::drawnFont() const {
    // Works on a copy: changing the widget's own font would send a FontChange and, through
    // changeEvent, ask for a new layout.
    QFont drawn = font();
    drawn.setUnderline(isUnderlined());
    return drawn;
}

void PaperTextButton::setPadding(QMargins padding) {
    padding_ = padding;
    updateGeometry();
    update();
}

QSize PaperTextButton::sizeFor(int availableWidth) const {
    const int horizontal = padding_.left() + padding_.right();
    const int vertical = padding_.top() + padding_.bottom();
    // With 100 available and 10 of padding on each side, the text wraps at 80. A natural width of
    // 50 then gives a button 70 wide, while one of 90 would give 110 and is held to 100.
    const WrappedText block(text(), font(), std::max(availableWidth - horizontal, 1),
                            alignment_ & Qt::AlignHorizontal_Mask);
    const int width =
        std::min(static_cast<int>(std::ceil(block.naturalWidth())) + horizontal, availableWidth);
    // The minimum is applied last, so the result can be wider than the available width.
    return QSize(width, static_cast<int>(std::ceil(block.height())) + vertical).expandedTo(minimum_);
}

QSize PaperTextButton::sizeHint() const {
    return sizeFor(std::numeric_limits<int>::max() / 2);
}

QSize PaperTextButton::minimumSizeHint() const {
    // Equal to the hint, so a layout that respects it does not squeeze the button into wrapping.
    return sizeHint();
}

int PaperTextButton::heightForWidth(int width) const {
    return sizeFor(width).height();
}

void PaperTextButton::changeEvent(QEvent* event) {
    PaintedButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
}

void PaperTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Pressed and enabled gives 0.6; disabled gives 0.35 unless another opacity was set.
    painter.setOpacity(drawnOpacity() * (isDown() ? 0.6 : 1.0));
    const QRectF inner = QRectF(rect()).marginsRemoved(padding_.toMarginsF());
    const WrappedText block(text(), drawnFont(), inner.width(), alignment_ & Qt::AlignHorizontal_Mask);
    // Without a top or bottom flag the text is centred: a block 20 high in a room of 40 starts 10
    // down, and a block taller than the room overhangs equally above and below.
    qreal top = inner.top();
    if (alignment_ & Qt::AlignBottom) {
        top = inner.bottom() - block.height();
    } else if (!(alignment_ & Qt::AlignTop)) {
        top += (inner.height() - block.height()) / 2;
    }
    painter.setPen(colour_);
    block.draw(painter, QPointF(inner.left(), top));
    if (underline_ == Underline::always && showsFocusRing()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(focusRingPen());
        painter.setBrush(Qt::NoBrush);
        // The inset of 1 leaves room for the pen, which is 1.5 wide and so reaches 0.75 to either
        // side of its path.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

} // namespace wrenfal
