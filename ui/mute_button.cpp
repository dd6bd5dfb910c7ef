/*
 * Paints a checkable microphone button whose checked state means muted. Clicks and setChecked
 * reach it through different Qt hooks, and both end in nameForState, so the tooltip and accessible
 * name follow the state. Painting reads the same checked state to choose the circle, the colour
 * and the stroke through the icon.
 */
#include "ui/mute_button.h"

#include "paper/paper_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace wrenfal {

// The icon is drawn on a 24 by 24 grid stretched over the area: in an area 48 wide starting at 10,
// grid x 12 lands at 34.
void paintMicrophoneIcon(QPainter& painter, const QRectF& area, const QColor& color, bool struck) {
    const qreal sx = area.width() / 24;
    const qreal sy = area.height() / 24;
    const auto at = [&](qreal x, qreal y) {
        return QPointF(area.left() + x * sx, area.top() + y * sy);
    };

    QPainterPath path;
    // The capsule, the cradle under it, the stand and its foot.
    path.addRoundedRect(QRectF(at(9, 2.5), at(15, 14.5)), 3 * sx, 3 * sy);
    // Each moveTo starts a separate stroke, so no line joins the parts.
    path.moveTo(at(5.5, 11));
    path.cubicTo(at(5.5, 15), at(8.5, 18), at(12, 18));
    path.cubicTo(at(15.5, 18), at(18.5, 15), at(18.5, 11));
    path.moveTo(at(12, 18));
    path.lineTo(at(12, 21.5));
    path.moveTo(at(8.5, 21.5));
    path.lineTo(at(15.5, 21.5));
    if (struck) {
        path.moveTo(at(4, 3));
        path.lineTo(at(20, 21));
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The line width follows the shorter side: 1.4 at 24, 2.8 at 48.
    painter.setPen(QPen(color, 1.4 * std::min(area.width(), area.height()) / 24, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.drawPath(path);
    painter.restore();
}

MuteButton::MuteButton(QWidget* parent)
    : PaintedButton(parent) {
    setFixedSize(side, side);
    setCheckable(true);
}

// Qt calls this for setChecked, but not when the change comes from within nextCheckState; that is
// why both are overridden.
void MuteButton::checkStateSet() {
    nameForState();
    update();
}

void MuteButton::nextCheckState() {
    // The base class flips the state first, so the name below is chosen for the new one.
    QAbstractButton::nextCheckState();
    nameForState();
}

QRectF MuteButton::iconRect() const {
    return {(width() - iconSide) / 2, (height() - iconSide) / 2, iconSide, iconSide};
}

void MuteButton::setNames(const QString& mute, const QString& unmute) {
    muteName_ = mute;
    unmuteName_ = unmute;
    nameForState();
}

void MuteButton::nameForState() {
    // The name tells what a click will do, so a muted button carries the unmute name.
    const QString& name = isChecked() ? unmuteName_ : muteName_;
    setAccessibleName(name);
    setToolTip(name);
}

void MuteButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Set before anything is drawn, so a pressed button fades as a whole, focus ring included.
    painter.setOpacity(isDown() ? 0.55 : 1.0);
    painter.setRenderHint(QPainter::Antialiasing);
    if (showsFocusRing()) {
        painter.setPen(focusRingPen());
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
    }
    // Muted is drawn in full ink inside a hairline circle, so it reads at a glance; unmuted stays quiet.
    if (isChecked()) {
        painter.setPen(QPen(PaperTheme::ink, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5));
    }
    paintMicrophoneIcon(painter, iconRect(), isChecked() ? PaperTheme::ink : PaperTheme::settingsMuted,
                        isChecked());
}

} // namespace wrenfal
