/*
 * Lays out and paints a horizontal timeline: a fixed button at the left, a strip that fills the
 * rest, and a thin line behind both. setModel hands the values to both children, hides them
 * together when there are no calls and then places them by hand, as resizeEvent does again for
 * each new size. The button's width comes from the label that setState measures, so its state has
 * to be set before anything is placed. Clicks on the button leave through the callback given to
 * the constructor.
 */
#include "ui/timeline/timeline_view.h"

#include "paper/paper_theme.h"
#include "prefs/strings.h"
#include "ui/timeline/timeline_paint.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace timeline {
namespace {

constexpr qreal overviewFontSize = 13;
constexpr qreal overviewMinWidth = 56;
constexpr qreal bottomPadding = 6;

} // namespace

OverviewButton::OverviewButton(QWidget* parent)
    : PaintedButton(parent) {}

void OverviewButton::setState(const QString& text, bool active) {
    // Testing label_ as well makes the first call build the label even when the text is empty and
    // inactive, which equals the starting values.
    if (text == this->text() && active == active_ && label_) {
        return;
    }
    setText(text);
    setAccessibleName(text);
    active_ = active;
    const QFont font = PaperTheme::serif(overviewFontSize);
    // Rounded up with one unit to spare, so that a fraction lost in measuring does not wrap the
    // text: an advance of 40.2 gives 42.
    labelWidth_ = std::ceil(QFontMetricsF(font).horizontalAdvance(text)) + 1;
    label_.emplace(text, font, labelWidth_, Qt::AlignHCenter);
    updateGeometry();
    update();
}

QSize OverviewButton::sizeHint() const {
    const qreal labelHeight = label_ ? label_->height() : 0;
    // A short label still gets the minimum width: 42 gives 56, while 70 stays 70. Before the first
    // setState the label counts as zero in both directions.
    return {static_cast<int>(std::ceil(std::max(overviewMinWidth, labelWidth_))),
            static_cast<int>(std::ceil(labelTop + labelHeight + bottomPadding))};
}

void OverviewButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, dotCentreY);
    paintDot(painter, centre, DotKind::normal, active_, 1);
    if (label_) {
        painter.setPen(active_ ? PaperTheme::dotActiveText : PaperTheme::muted);
        // The label was laid out centred in labelWidth_, so starting half that width to the left
        // puts the text and the dot on one axis.
        label_->draw(painter, QPointF(centre.x() - labelWidth_ / 2, labelTop));
    }
    if (showsFocusRing()) {
        painter.setPen(focusRingPen());
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, ringDiameter / 2 + 3, ringDiameter / 2 + 3);
    }
}

} // namespace timeline

WrenfalTimelineView::WrenfalTimelineView(FrameClock& clock, const ReduceMotion& reduceMotion,
                                         std::function<void()> onOverview,
                                         std::function<void(const TimelineCall&)> onSelectCall,
                                         QWidget* parent)
    : QWidget(parent)
    , overview_(new timeline::OverviewButton(this))
    , strip_(new timeline::Strip(clock, reduceMotion, std::move(onSelectCall), this)) {
    // The click calls onOverview without testing it, so the caller must pass a function that has a
    // target.
    connect(overview_, &QAbstractButton::clicked, this,
            [onOverview = std::move(onOverview)] { onOverview(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Comes last because it uses both children.
    setModel({});
}

void WrenfalTimelineView::setModel(const TimelineModel& model) {
    // Has to run before place(), which reads the button's size hint for the new text.
    overview_->setState(WrenfalStrings::t(u"总树"_s, model.language), model.overviewActive);
    const bool empty = model.calls.empty();
    // The strip takes the values first, so that it is placed when it appears.
    strip_->setModel(model);
    if (empty != empty_) {
        empty_ = empty;
        overview_->setVisible(!empty);
        strip_->setVisible(!empty);
        updateGeometry();
    }
    place();
}

QSize WrenfalTimelineView::sizeHint() const {
    if (empty_) {
        return {static_cast<int>(2 * timeline::sideInset), static_cast<int>(timeline::emptyHeight)};
    }
    const QSize button = overview_->sizeHint();
    return {static_cast<int>(2 * timeline::sideInset) + button.width() + strip_->sizeHint().width(),
            std::max(button.height(), static_cast<int>(timeline::stripHeight))};
}

QSize WrenfalTimelineView::minimumSizeHint() const {
    // The strip's width is left out because place() can shrink it to a single pixel; the button
    // cannot give way.
    return {static_cast<int>(2 * timeline::sideInset) + (empty_ ? 0 : overview_->sizeHint().width()),
            sizeHint().height()};
}

void WrenfalTimelineView::place() {
    const QSize button = overview_->sizeHint();
    const int left = static_cast<int>(timeline::sideInset);
    overview_->setGeometry(left, 0, button.width(), button.height());
    // The strip gets what the insets and the button leave: with insets of 20 and a button of 56, a
    // view of 300 leaves 204. In a narrower view the width stops at 1 instead of going negative.
    strip_->setGeometry(left + button.width(), 0, std::max(width() - 2 * left - button.width(), 1),
                        static_cast<int>(timeline::stripHeight));
}

void WrenfalTimelineView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void WrenfalTimelineView::paintEvent(QPaintEvent*) {
    const qreal inner = width() - 2 * timeline::sideInset;
    if (inner <= 0) {
        return;
    }
    QPainter painter(this);
    QLinearGradient gradient(timeline::sideInset, 0, timeline::sideInset + inner, 0);
    // The line fades at both ends: over an inner width of 400 it reaches full colour at 60 and
    // starts to fade at 340.
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(0.15, PaperTheme::timelineLine);
    gradient.setColorAt(0.85, PaperTheme::timelineLine);
    gradient.setColorAt(1, Qt::transparent);
    painter.fillRect(QRectF(timeline::sideInset, timeline::hairlineTop, inner, 1), gradient);
}

} // namespace wrenfal
