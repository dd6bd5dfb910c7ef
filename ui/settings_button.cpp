/*
 * Strokes a two-rail slider icon from points on a 24-unit grid and shows it in a button of fixed
 * size. Each paint multiplies the content opacity by factors for the pressed and disabled states
 * before drawing, so the focus ring and the icon fade together. The opacity setter only stores its
 * value and asks for the repaint that reads it.
 */
#include "ui/settings_button.h"

#include "paper/paper_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace wrenfal {

void paintSettingsSlidersIcon(QPainter& painter, const QRectF& area, const QColor& color) {
    const qreal sx = area.width() / 24;
    const qreal sy = area.height() / 24;
    const auto at = [&](qreal x, qreal y) {
        return QPointF(area.left() + x * sx, area.top() + y * sy);
    };

    QPainterPath path;
    const auto segment = [&](qreal x1, qreal y1, qreal x2, qreal y2) {
        path.moveTo(at(x1, y1));
        path.lineTo(at(x2, y2));
    };
    // Each rail breaks where its knob sits, 7 to 12 above and 12 to 17 below; the knobs are
    // unfilled, so an unbroken rail would show through them.
    segment(2, 7, 7, 7);
    segment(12, 7, 22, 7);
    segment(2, 17, 12, 17);
    segment(17, 17, 22, 17);
    path.addEllipse(QRectF(at(7, 4.5), at(12, 9.5)));
    path.addEllipse(QRectF(at(12, 14.5), at(17, 19.5)));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The smaller side sets the line width, so a stretched area does not thicken it: 22 by 22
    // gives 1.4 * 22 / 24, about 1.28.
    painter.setPen(QPen(color, 1.4 * std::min(area.width(), area.height()) / 24, Qt::SolidLine, Qt::RoundCap,
                        Qt::MiterJoin));
    painter.drawPath(path);
    painter.restore();
}

SettingsButton::SettingsButton(QWidget* parent)
    : PaintedButton(parent) {
    setFixedSize(side, side);
}

QRectF SettingsButton::iconRect() const {
    return {(width() - iconSide) / 2, (height() - iconSide) / 2, iconSide, iconSide};
}

void SettingsButton::setContentOpacity(double opacity) {
    if (opacity == contentOpacity_) {
        return;
    }
    contentOpacity_ = opacity;
    update();
}

void SettingsButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A plain button: pressing dims the icon, keyboard focus draws a faint ring.
    painter.setOpacity(contentOpacity_ * (isDown() ? 0.55 : 1.0) * (isEnabled() ? 1.0 : 0.4));
    if (showsFocusRing()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(focusRingPen());
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
    }
    paintSettingsSlidersIcon(painter, iconRect(), PaperTheme::settingsMuted);
}

} // namespace wrenfal
