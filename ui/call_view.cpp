/*
 * Draws a pulsing disc of ink squares with state text, an optional note and a mute button. Each
 * clock frame reads the audio level, turns it into a target power, moves the smoothed power
 * towards it and asks for a repaint. Painting reads stored state and works out the layout from the
 * view's size, so extra repaints do not advance the animation. The orb's arithmetic sits in free
 * functions that take power and time as arguments. A mute press goes to the handler, after which
 * the button is set back to the stored state.
 */
#include "ui/call_view.h"

#include "paper/paper_theme.h"
#include "paper/reduce_motion.h"
#include "ui/mute_button.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QShortcut>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace wrenfal {
namespace {

constexpr double orbCentre = orbUnits / 2;
constexpr qreal statusFontSize = 15;
constexpr qreal statusLetterSpacing = 2.4;
constexpr qreal statusMinHeight = 24;
constexpr qreal noteFontSize = 13;
constexpr qreal noteGap = 4;
constexpr qreal noteMargin = 24;
// The mute control stands this far right of the farthest the orb's ink reaches.
constexpr qreal muteGap = 12;

// Used both to measure the state text's line and to paint it, so the two agree.
QFont statusFont() {
    QFont font = PaperTheme::ctFont(statusFontSize);
    font.setLetterSpacing(QFont::AbsoluteSpacing, statusLetterSpacing);
    return font;
}

} // namespace

// An area of 400 x 600 gives min(340, 288, 310) = 288: there the height decides.
qreal orbSide(QSizeF area) {
    return std::min({0.85 * area.width(), 0.48 * area.height(), qreal{310}});
}

// Rises steeply for quiet sound and flattens out for loud: level 0.1 gives about 0.45, level 1
// about 0.998.
double orbTarget(double level) {
    return 1 - std::exp(-6 * std::max(level, 0.0));
}

// The exponential makes the result independent of the frame rate: for a steady target, two steps
// of 0.05 s land where one of 0.1 s does. From 0 towards 1, 0.1 s reaches about 0.33; from 1
// towards 0 it leaves about 0.85. As alpha stays below 1, a step cannot overshoot.
double orbSmoothedPower(double power, double target, double dtSeconds) {
    const double dt = std::clamp(dtSeconds, 0.0, 0.1);
    const double timeConstant = target > power ? 0.25 : 0.6;
    const double alpha = 1 - std::exp(-dt / timeConstant);
    return power + (target - power) * alpha;
}

double orbRadiusScale(double power, double t) {
    return 118 + 50 * power + 6 * std::sin(2 * t);
}

namespace {

// The parts of each dot's position that do not change with time, computed once.
struct DotBasis {
    double cosTheta, sinTheta;
    double sin4Theta, cos4Theta, sin3Theta, cos3Theta;
    double radius; // sqrt(u) + 0.11 sin(9 i)
    double opacity;
};

// Filled on the first call and shared by later ones. The square root spreads the dots evenly over
// the disc: the quarter with u below 0.25 lies within about half the radius, which is a quarter of
// the area. Opacity falls from 1 at the centre to nearly 0 at the rim.
const std::vector<DotBasis>& dotBases() {
    static const std::vector<DotBasis> bases = [] {
        std::vector<DotBasis> result;
        result.reserve(orbDotCount);
        for (int i = 0; i < orbDotCount; ++i) {
            const double u = static_cast<double>(i) / orbDotCount;
            const double theta = 2.4 * i;
            result.push_back({std::cos(theta), std::sin(theta), std::sin(4 * theta), std::cos(4 * theta),
                              std::sin(3 * theta), std::cos(3 * theta),
                              std::sqrt(u) + 0.11 * std::sin(9.0 * i), 1 - u * u});
        }
        return result;
    }();
    return bases;
}

// sin(4 theta + t) and cos(3 theta - t) expanded, so that a frame needs no trigonometry per dot.
OrbDot dotAt(const DotBasis& b, double radiusScale, double sinT, double cosT) {
    // Two waves of amplitude 1 keep the ripple within -2 to 2, so it shifts the radius by at most
    // 0.09. With 1 from the square root and 0.11 from the fixed wobble, that is the 1.2 in
    // orbReach.
    const double ripple =
        (b.sin4Theta * cosT + b.cos4Theta * sinT) + (b.cos3Theta * cosT + b.sin3Theta * sinT);
    const double r = (ripple * 0.045 + b.radius) * radiusScale;
    return {{orbCentre + r * b.cosTheta, orbCentre + r * b.sinTheta}, b.opacity};
}

} // namespace

// The index is not checked: i must be from 0 to orbDotCount - 1.
OrbDot orbDot(int i, double radiusScale, double t) {
    return dotAt(dotBases()[static_cast<std::size_t>(i)], radiusScale, std::sin(t), std::cos(t));
}

// All dots share one colour, so their source-over blending only needs each pixel's remaining transparency:
// 1 - alpha = the product of (1 - coverage x opacity) over the dots covering it. Each square's coverage
// is its exact area over the pixel, as an antialiased fill would give, at a fraction of the cost of 5,200
// separate fills.
void paintOrb(QPainter& painter, const QRectF& canvas, double power, double t, double inkOpacity) {
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QPointF origin = canvas.topLeft() * ratio;
    // The image starts on a whole device pixel, and the fraction cut off goes into each dot's
    // position instead. A left edge of 10.3 points at ratio 2 is 20.6 pixels: the image starts at
    // 20 and the dots shift by 0.6.
    const QPoint imageOrigin(static_cast<int>(std::floor(origin.x())),
                             static_cast<int>(std::floor(origin.y())));
    const QPointF shift = origin - QPointF(imageOrigin);
    // Device pixels per orb unit: a canvas of 310 points at ratio 2 gives 1, so a dot is 7 pixels
    // wide.
    const double k = canvas.width() * ratio / orbUnits;
    const double side = 7 * k;
    const int width = static_cast<int>(std::ceil(canvas.width() * ratio + shift.x())) + 1;
    const int height = static_cast<int>(std::ceil(canvas.height() * ratio + shift.y())) + 1;
    // The extra pixel added above means that an empty canvas can still come out as 1, not 0.
    if (width <= 1 || height <= 1) {
        return;
    }

    std::vector<float> clear(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 1.0f);
    const double radiusScale = orbRadiusScale(power, t);
    const double sinT = std::sin(t);
    const double cosT = std::cos(t);
    for (const DotBasis& basis : dotBases()) {
        const OrbDot dot = dotAt(basis, radiusScale, sinT, cosT);
        const double x0 = shift.x() + dot.topLeft.x() * k;
        const double y0 = shift.y() + dot.topLeft.y() * k;
        const double x1 = x0 + side;
        const double y1 = y0 + side;
        // The limits keep writes inside the buffer. A square from 2.25 to 9.25 touches columns 2
        // to 9, covering 0.75 of the first and 0.25 of the last; one ending exactly on a pixel
        // edge does not touch the next pixel.
        const int firstColumn = std::max(0, static_cast<int>(std::floor(x0)));
        const int lastColumn = std::min(width - 1, static_cast<int>(std::ceil(x1)) - 1);
        const int firstRow = std::max(0, static_cast<int>(std::floor(y0)));
        const int lastRow = std::min(height - 1, static_cast<int>(std::ceil(y1)) - 1);
        for (int row = firstRow; row <= lastRow; ++row) {
            const double coverY = std::min(y1, row + 1.0) - std::max(y0, double(row));
            float* line = clear.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
            for (int column = firstColumn; column <= lastColumn; ++column) {
                const double coverX = std::min(x1, column + 1.0) - std::max(x0, double(column));
                line[column] *= static_cast<float>(1 - dot.opacity * coverX * coverY);
            }
        }
    }

    QImage dots(width, height, QImage::Format_ARGB32_Premultiplied);
    if (dots.isNull()) {
        return;
    }
    const QRgb ink = PaperTheme::orbInk.rgb();
    for (int row = 0; row < height; ++row) {
        auto* out = reinterpret_cast<QRgb*>(dots.scanLine(row));
        const float* line = clear.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        for (int column = 0; column < width; ++column) {
            // Ink opacity scales the finished alpha, not each dot, so overlapping dots fade by the
            // same factor as single ones. A pixel left 0.25 clear at opacity 0.38 gives 0.75 x
            // 0.38 x 255 = 72.7, rounded to 73.
            const int alpha =
                static_cast<int>((1.0f - line[column]) * static_cast<float>(inkOpacity) * 255.0f + 0.5f);
            out[column] = qPremultiply(qRgba(qRed(ink), qGreen(ink), qBlue(ink), alpha));
        }
    }
    // With the ratio set, one image pixel covers one device pixel; the position is divided by the
    // same ratio because the painter works in points.
    dots.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(imageOrigin) / ratio, dots);
}

VoiceCallView::VoiceCallView(std::function<float()> levelProvider, FrameClock& clock,
                             const ReduceMotion& reduceMotion, QWidget* parent)
    : QWidget(parent)
    , levelProvider_(std::move(levelProvider))
    , clock_(clock)
    , frames_(clock, this)
    , reduceMotion_(reduceMotion)
    , muteButton_(new MuteButton(this))
    , startDate_(clock.now())
    , lastFrame_(startDate_) {
    connect(muteButton_, &QAbstractButton::clicked, this, [this](bool checked) { requestMute(checked); });
    auto* key = new QShortcut(QKeySequence(Qt::Key_M), this);
    // The call screen is the whole window while it shows, and holds no text field.
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, [this] { requestMute(!muted_); });
    connect(&reduceMotion_, &ReduceMotion::changed, this, [this](bool on) {
        if (on) {
            // When motion comes back, the orb swells from rest instead of jumping to the power it
            // had before.
            smoothedPower_ = 0;
        }
        updateFrameRequest();
        update();
    });
}

void VoiceCallView::setStatusText(const QString& text) {
    if (text == statusText_) {
        return;
    }
    statusText_ = text;
    setAccessibleName(text);
    update();
}

void VoiceCallView::setNoteText(const QString& text) {
    if (text == noteText_) {
        return;
    }
    noteText_ = text;
    setAccessibleDescription(text);
    update();
}

void VoiceCallView::setMuted(bool muted) {
    muted_ = muted;
    // setChecked emits toggled on a change; blocked, a state set from code does not look like a
    // press.
    const QSignalBlocker quiet(muteButton_);
    muteButton_->setChecked(muted);
    update();
}

void VoiceCallView::setMuteRequestHandler(std::function<void(bool muted)> onMuteRequest) {
    onMuteRequest_ = std::move(onMuteRequest);
}

void VoiceCallView::setMuteNames(const QString& mute, const QString& unmute) {
    muteButton_->setNames(mute, unmute);
}

// The control shows what the store holds, not its own toggle: a request the store does not take changes
// nothing on screen.
void VoiceCallView::requestMute(bool muted) {
    if (onMuteRequest_) {
        onMuteRequest_(muted);
    }
    // Reads muted_ after the handler, which may already have called setMuted().
    setMuted(muted_);
}

double VoiceCallView::drawnPower() const {
    return reduceMotion_.isOn() ? 0 : smoothedPower_;
}

qreal VoiceCallView::statusHeight() const {
    return std::max(statusMinHeight, QFontMetricsF(statusFont()).height());
}

// Centres the orb, the gap and the state text as one block. The note is not counted, so the orb
// stays put when a note appears. At 400 x 600 with a text height of 24, the top is (600 - 324) / 2
// = 138.
QRectF VoiceCallView::orbRect() const {
    const qreal d = orbSide(size());
    const qreal top = (height() - (d + callViewSpacing + statusHeight())) / 2;
    return {(width() - d) / 2, top, d, d};
}

QRectF VoiceCallView::statusRect() const {
    const QRectF orb = orbRect();
    return {0, orb.bottom() + callViewSpacing, qreal(width()), statusHeight()};
}

// Two lines at most, wrapped inside the side margins: a narrow window does not cut the note off.
QRectF VoiceCallView::noteRect() const {
    const QRectF status = statusRect();
    return {noteMargin, status.bottom() + noteGap, std::max(qreal(width()) - 2 * noteMargin, qreal{0}),
            2 * QFontMetricsF(PaperTheme::serif(noteFontSize)).lineSpacing()};
}

QRectF VoiceCallView::muteRect() const {
    const QRectF orb = orbRect();
    const qreal side = MuteButton::side;
    // Converts the reach from orb units to points: 215.8 x 310 / 620 = 107.9 for the largest orb.
    // In a narrow view the limit below keeps the button inside the right edge, closer to the orb.
    const qreal inkEdge = orb.center().x() + orbReach * orb.width() / orbUnits;
    // Whole points, so the button sits exactly where this says.
    return {std::round(std::min(inkEdge + muteGap, width() - side)), std::round(orb.center().y() - side / 2),
            side, side};
}

void VoiceCallView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    muteButton_->setGeometry(muteRect().toRect());
}

void VoiceCallView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateFrameRequest();
}

void VoiceCallView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_.stop();
}

// The orb breathes all the time, so it asks for frames whenever it is on screen, unless motion is reduced.
void VoiceCallView::updateFrameRequest() {
    if (isVisible() && !reduceMotion_.isOn()) {
        frames_.start([this](FrameTime time) { onFrame(time); });
    } else {
        frames_.stop();
    }
}

void VoiceCallView::onFrame(FrameTime time) {
    const double level = levelProvider_ ? levelProvider_() : 0.0;
    // After a pause in frames, such as a hidden view, the gap counts as 0.1 s at most here. The
    // orb's time below is taken from the start date, so the breathing carries on as if it had
    // never paused.
    smoothedPower_ = orbSmoothedPower(smoothedPower_, orbTarget(level), secondsBetween(lastFrame_, time));
    lastFrame_ = time;
    orbTime_ = secondsBetween(startDate_, time);
    update();
}

void VoiceCallView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintOrb(painter, orbRect(), drawnPower(), orbTime_, muted_ ? mutedOrbOpacity : 1.0);
    painter.setFont(statusFont());
    painter.setPen(PaperTheme::stateText);
    painter.drawText(statusRect(), Qt::AlignCenter | Qt::TextSingleLine, statusText_);
    if (!noteText_.isEmpty()) {
        painter.setFont(PaperTheme::serif(noteFontSize));
        painter.setPen(PaperTheme::muted);
        painter.drawText(noteRect(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, noteText_);
    }
}

} // namespace wrenfal
