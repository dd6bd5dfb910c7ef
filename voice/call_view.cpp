/*
 * Animates an orb of dots that swells with a sound level, above a line of status text. Each clock
 * frame runs onFrame, which reads the level, eases the stored power towards it and asks for a
 * repaint; paintEvent draws from the stored power and time alone. Frames are requested when the
 * view is shown or reduced motion ends, and cancelled when it is hidden, when reduced motion
 * begins and on destruction. The free functions hold the arithmetic and keep no state.
 */
#include "voice/call_view.h"

#include "ui/paper_theme.h"
#include "ui/reduce_motion.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace wrenfal {
namespace {

constexpr double orbCentre = orbUnits / 2;
constexpr qreal statusFontSize = 15;
constexpr qreal statusLetterSpacing = 2.4;
constexpr qreal statusMinHeight = 24;

QFont statusFont() {
    QFont font = PaperTheme::ctFont(statusFontSize);
    font.setLetterSpacing(QFont::AbsoluteSpacing, statusLetterSpacing);
    return font;
}

} // namespace

// The tightest of three limits wins: an area of 400 by 800 gives min(340, 384, 310) = 310, and 300
// by 500 gives min(255, 240, 310) = 240.
qreal orbSide(QSizeF area) { return std::min({0.85 * area.width(), 0.48 * area.height(), qreal{310}}); }

// Maps a level to the range from 0 up to 1, steepest near silence: 0 gives 0 and 0.1 gives about
// 0.45. Negative levels count as 0.
double orbTarget(double level) { return 1 - std::exp(-6 * std::max(level, 0.0)); }

// Exponential easing that rises faster than it falls: in 0.1 s a step from 0 to 1 reaches about
// 0.33, and one from 1 to 0 drops to about 0.85. The step is capped at 0.1 s so that a late frame
// does not make the orb jump, and a negative one changes nothing.
double orbSmoothedPower(double power, double target, double dtSeconds) {
    const double dt = std::clamp(dtSeconds, 0.0, 0.1);
    const double timeConstant = target > power ? 0.25 : 0.6;
    const double alpha = 1 - std::exp(-dt / timeConstant);
    return power + (target - power) * alpha;
}

// For a power between 0 and 1 the result stays between 112 and 174, the sine adding a swing of 6
// either way.
double orbRadiusScale(double power, double t) { return 118 + 50 * power + 6 * std::sin(2 * t); }

// Dots lie on a spiral, each turned 2.4 radians from the last; the square root of u keeps them
// evenly dense instead of crowding the middle. Opacity falls outwards: at u = 0.5 it is 0.75. `i`
// must stay below orbDotCount, which keeps it above 0.
OrbDot orbDot(int i, double radiusScale, double t) {
    const double u = static_cast<double>(i) / orbDotCount;
    const double theta = 2.4 * i;
    const double r =
        ((std::sin(4 * theta + t) + std::cos(3 * theta - t)) * 0.045 + std::sqrt(u) + 0.11 * std::sin(9.0 * i)) *
        radiusScale;
    return {{orbCentre + r * std::cos(theta), orbCentre + r * std::sin(theta)}, 1 - u * u};
}

void paintOrb(QPainter& painter, const QRectF& canvas, double power, double t) {
    // Dots are computed in units of orbUnits and scaled here, so the pattern is the same at every
    // canvas size.
    const double k = canvas.width() / orbUnits;
    const double side = 7 * k;
    const double radiusScale = orbRadiusScale(power, t);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = PaperTheme::orbInk;
    for (int i = 0; i < orbDotCount; ++i) {
        const OrbDot dot = orbDot(i, radiusScale, t);
        colour.setAlphaF(static_cast<float>(dot.opacity));
        painter.fillRect(QRectF(canvas.x() + dot.topLeft.x() * k, canvas.y() + dot.topLeft.y() * k, side, side),
                         colour);
    }
    painter.restore();
}

VoiceCallView::VoiceCallView(std::function<float()> levelProvider, FrameClock& clock,
                             const ReduceMotion& reduceMotion, QWidget* parent)
    : QWidget(parent)
    , levelProvider_(std::move(levelProvider))
    , clock_(clock)
    , reduceMotion_(reduceMotion)
    , startDate_(clock.now())
    , lastFrame_(startDate_) {
    connect(&reduceMotion_, &ReduceMotion::changed, this, [this](bool on) {
        if (on) {
            // Cleared so that the orb starts from rest when motion is allowed again.
            smoothedPower_ = 0;
        }
        updateFrameRequest();
        update();
    });
}

// The frame callback captures this view, so it must be withdrawn before the view goes.
VoiceCallView::~VoiceCallView() { clock_.cancelFrames(this); }

void VoiceCallView::setStatusText(const QString& text) {
    if (text == statusText_) {
        return;
    }
    statusText_ = text;
    setAccessibleName(text);
    update();
}

double VoiceCallView::drawnPower() const { return reduceMotion_.isOn() ? 0 : smoothedPower_; }

qreal VoiceCallView::statusHeight() const {
    return std::max(statusMinHeight, QFontMetricsF(statusFont()).height());
}

QRectF VoiceCallView::orbRect() const {
    const qreal d = orbSide(size());
    // Centres the orb, the gap and the status line as one block.
    const qreal top = (height() - (d + callViewSpacing + statusHeight())) / 2;
    return {(width() - d) / 2, top, d, d};
}

QRectF VoiceCallView::statusRect() const {
    const QRectF orb = orbRect();
    return {0, orb.bottom() + callViewSpacing, qreal(width()), statusHeight()};
}

void VoiceCallView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateFrameRequest();
}

void VoiceCallView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    clock_.cancelFrames(this);
}

// The orb breathes all the time, so it asks for frames whenever it is on screen, unless motion is reduced.
void VoiceCallView::updateFrameRequest() {
    if (isVisible() && !reduceMotion_.isOn()) {
        clock_.requestFrames(this, [this](FrameTime time) { onFrame(time); });
    } else {
        clock_.cancelFrames(this);
    }
}

void VoiceCallView::onFrame(FrameTime time) {
    const double level = levelProvider_ ? levelProvider_() : 0.0;
    // lastFrame_ is not updated while frames are cancelled, so the first step after a pause can be
    // long; the cap in orbSmoothedPower absorbs it.
    smoothedPower_ = orbSmoothedPower(smoothedPower_, orbTarget(level), secondsBetween(lastFrame_, time));
    lastFrame_ = time;
    orbTime_ = secondsBetween(startDate_, time);
    update();
}

void VoiceCallView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintOrb(painter, orbRect(), drawnPower(), orbTime_);
    painter.setFont(statusFont());
    painter.setPen(PaperTheme::stateText);
    painter.drawText(statusRect(), Qt::AlignCenter | Qt::TextSingleLine, statusText_);
}

} // namespace wrenfal
