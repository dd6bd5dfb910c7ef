/*
 * Lays out and paints a round button with a label under it, and animates the disc's size. Geometry
 * flows from the compact switch and the label text through contentSize to the content, disc and
 * label rectangles, which painting and the size hint share. A change of hover or enabled state
 * goes to retarget, which aims the scale at a new value and subscribes to frames while it moves;
 * each frame asks for a repaint, and the paint reads the scale at the clock's current time.
 */
#include "ui/talk_button.h"

#include "paper/paper_theme.h"
#include "paper/wrapped_text.h"
#include "prefs/strings.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <array>
#include <cmath>
#include <limits>

namespace wrenfal {
namespace {

constexpr qreal labelLetterSpacing = 2.4;

void paintBars(QPainter& painter, QPointF centre) {
    constexpr std::array<qreal, 5> heights{8, 17, 26, 17, 8};
    constexpr qreal barWidth = 2;
    constexpr qreal gap = 3;
    // Five bars of 2 and four gaps of 3 make 22, so the first bar starts 11 left of the centre.
    const qreal total = heights.size() * barWidth + (heights.size() - 1) * gap;
    qreal x = centre.x() - total / 2;
    for (const qreal h : heights) {
        painter.drawRoundedRect(QRectF(x, centre.y() - h / 2, barWidth, h), barWidth / 2, barWidth / 2);
        x += barWidth + gap;
    }
}

void paintSquare(QPainter& painter, QPointF centre) {
    constexpr qreal side = 15;
    painter.drawRoundedRect(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), 2, 2);
}

} // namespace

TalkButtonIcon talkButtonIcon(WrenfalTalkButtonMode mode) {
    switch (mode) {
    case WrenfalTalkButtonMode::endCall:
    case WrenfalTalkButtonMode::ended:
        return TalkButtonIcon::square;
    case WrenfalTalkButtonMode::hidden:
    case WrenfalTalkButtonMode::reconnect:
    case WrenfalTalkButtonMode::newStory:
    case WrenfalTalkButtonMode::continueReading:
    case WrenfalTalkButtonMode::resumeCall:
    case WrenfalTalkButtonMode::waitingMic:
    case WrenfalTalkButtonMode::ending:
        return TalkButtonIcon::bars;
    }
    // With no default label above, a compiler can warn when a new mode is not listed; this return
    // covers a value outside the enumerators.
    return TalkButtonIcon::bars;
}

QString talkButtonLabel(WrenfalTalkButtonMode mode, WrenfalLanguage language) {
    const std::optional<QString> key = labelKey(mode);
    return key ? WrenfalStrings::t(*key, language) : QString();
}

TalkButton::TalkButton(FrameClock& clock, QWidget* parent)
    : PaintedButton(parent)
    , clock_(clock)
    , frames_(clock, this) {}

QFont TalkButton::labelFont() {
    QFont font = PaperTheme::serif(15);
    font.setLetterSpacing(QFont::AbsoluteSpacing, labelLetterSpacing);
    return font;
}

void TalkButton::setMode(WrenfalTalkButtonMode mode) {
    if (mode == mode_) {
        return;
    }
    // The mode picks only the icon, which does not affect the size, so a repaint is enough. The
    // label is drawn from text() and has to be set separately.
    mode_ = mode;
    update();
}

void TalkButton::setCompactHeight(bool compact) {
    if (compact == compact_) {
        return;
    }
    compact_ = compact;
    // The disc and the gap feed sizeHint, so the parent layout must be told to ask again; a
    // repaint alone would keep the old size.
    updateGeometry();
    update();
}

int TalkButton::contentMargin() const {
    // Half of the disc's growth falls on each side: 62 * 0.08 / 2 is 2.48, rounded up to 3, plus 1
    // spare gives 4.
    return static_cast<int>(std::ceil(discDiameter() * (hoverScale - 1) / 2)) + 1;
}

qreal TalkButton::labelWidth() const {
    // The huge layout width keeps the label from wrapping, so this is its width on one line.
    return WrappedText(text(), labelFont(), std::numeric_limits<int>::max() / 2).naturalWidth();
}

QSizeF TalkButton::contentSize() const {
    const qreal labelHeight = std::ceil(QFontMetricsF(labelFont()).lineSpacing());
    return {std::ceil(std::max(discDiameter(), labelWidth())), discDiameter() + labelSpacing() + labelHeight};
}

QRectF TalkButton::contentRect() const {
    const QSizeF size = contentSize();
    // Centred across the widget, but pinned to the margin at the top; extra height is left below
    // the label.
    return {(width() - size.width()) / 2, qreal(contentMargin()), size.width(), size.height()};
}

QRectF TalkButton::discRect() const {
    // On whole points, so that the 2 point bars fall on the pixel grid.
    const QRectF content = contentRect();
    const qreal d = discDiameter();
    return {std::round(content.center().x() - d / 2), std::round(content.top()), d, d};
}

QRectF TalkButton::labelRect() const {
    const QRectF content = contentRect();
    const qreal top = content.top() + discDiameter() + labelSpacing();
    return {content.left(), top, content.width(), content.bottom() - top};
}

double TalkButton::discScale() const {
    return scale_.valueAt(clock_.now());
}

QSize TalkButton::sizeHint() const {
    const QSizeF size = contentSize();
    const int margin = contentMargin();
    return {static_cast<int>(std::ceil(size.width())) + 2 * margin,
            static_cast<int>(std::ceil(size.height())) + 2 * margin};
}

void TalkButton::changeEvent(QEvent* event) {
    PaintedButton::changeEvent(event);
    // Disabling the button under a resting pointer has to shrink the disc, and enabling it there
    // has to grow it, without any hover change.
    if (event->type() == QEvent::EnabledChange) {
        retarget();
    }
}

void TalkButton::hoverChanged() {
    retarget();
}

void TalkButton::retarget() {
    const double target = isHovered() && isEnabled() ? hoverScale : 1.0;
    // One reading of the clock serves both calls, so the check for movement refers to the very
    // moment the animation was aimed.
    const FrameTime now = clock_.now();
    scale_.animateTo(target, now, hoverTiming);
    if (scale_.isMovingAt(now)) {
        frames_.start([this](FrameTime time) { onFrame(time); });
    }
    update();
}

void TalkButton::onFrame(FrameTime time) {
    // The last frame drops the subscription but still repaints below, so the disc is drawn at its
    // final scale rather than just short of it.
    if (!scale_.isMovingAt(time)) {
        frames_.stop();
    }
    update();
}

void TalkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        painter.setOpacity(0.7);
    }

    const QRectF disc = discRect();
    const QPointF centre = disc.center();
    const double scale = discScale();
    painter.setPen(Qt::NoPen);
    painter.setBrush(PaperTheme::circleBg);
    // Only the radius is scaled, 31 to 33.48 at full hover; the icon and label keep their size and
    // place.
    const qreal radius = disc.width() / 2 * scale;
    painter.drawEllipse(centre, radius, radius);
    if (showsFocusRing()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(focusRingPen());
        painter.drawEllipse(centre, radius + 2, radius + 2);
        // The bars and the square are filled shapes; with the ring's pen still set they would get
        // an outline.
        painter.setPen(Qt::NoPen);
    }

    painter.setBrush(QColor(Qt::white));
    if (icon() == TalkButtonIcon::square) {
        paintSquare(painter, centre);
    } else {
        paintBars(painter, centre);
    }

    painter.setPen(PaperTheme::ink);
    const QRectF label = labelRect();
    // Text and font must match those in labelWidth: the rectangle is at least that wide, which
    // keeps the label on one line.
    WrappedText(text(), labelFont(), label.width(), Qt::AlignHCenter).draw(painter, label.topLeft());
}

} // namespace wrenfal
