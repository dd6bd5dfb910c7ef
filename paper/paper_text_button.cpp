#include "paper/paper_text_button.h"

#include "paper/paper_theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace wrenfal {

PaperTextButton::PaperTextButton(qreal fontSize, QColor colour, Qt::Alignment alignment, QSize minimumSize,
                                 QWidget* parent)
    : QAbstractButton(parent)
    , colour_(colour)
    , alignment_(alignment)
    , minimum_(minimumSize) {
    setFont(PaperTheme::serif(fontSize));
    setCursor(Qt::PointingHandCursor);
    // A click does not take the focus from the text field; Tab still reaches the button.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

qreal PaperTextButton::drawnOpacity() const { return isEnabled() ? 1.0 : disabledOpacity_; }

void PaperTextButton::setDisabledOpacity(qreal opacity) {
    disabledOpacity_ = opacity;
    update();
}

QSize PaperTextButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))),
                 static_cast<int>(std::ceil(metrics.height())))
        .expandedTo(minimum_);
}

QSize PaperTextButton::minimumSizeHint() const { return sizeHint(); }

void PaperTextButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
}

void PaperTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(drawnOpacity() * (isDown() ? 0.6 : 1.0));
    painter.setPen(colour_);
    painter.setFont(font());
    QRectF drawn;
    painter.drawText(QRectF(rect()), static_cast<int>(alignment_ | Qt::TextSingleLine), text(), &drawn);
    if (hasFocus()) {
        const QFontMetricsF metrics(font());
        painter.fillRect(QRectF(drawn.left(), drawn.bottom() - metrics.descent() + 2, drawn.width(), 1),
                         colour_);
    }
}

} // namespace wrenfal
