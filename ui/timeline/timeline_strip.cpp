/*
 * Lays out, scrolls, zooms and paints a row of timeline columns, with a pool of child buttons kept
 * over those in view. Model changes, input and frame ticks first bring now_ up to date, then
 * change the scroll or spacing, then call relayout for labels and buttons, and painting reads the
 * result. The scroll position and the growth are both functions of now_, so a stale value would
 * show them at an old moment. The per-call vectors share the indexes of model_.calls and are
 * rebuilt when the calls change.
 */
#include "ui/timeline/timeline_strip.h"

#include "paper/paper_theme.h"
#include "paper/reduce_motion.h"
#include "prefs/date_formatter.h"
#include "ui/timeline/timeline_paint.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace wrenfal::timeline {
namespace {

constexpr qreal labelFontSize = 12;
constexpr qreal labelLineGap = 2;
// Labels may overhang their column; columns this far outside the strip are still drawn.
constexpr qreal overhang = 60;
// One notch of a mouse wheel: how far it scrolls, and how much Ctrl+wheel magnifies.
constexpr qreal wheelNotchPoints = 60;
constexpr double wheelNotchMagnification = 1.1;
// A zoom gesture must reach this total change before it starts a pinch; once one is under way,
// smaller changes are followed too.
constexpr double minimumPinchChange = 0.01;

// The text may hold line breaks, which relayout measures line by line and turns into spaces for
// the accessible name.
QString labelText(const TimelineCall& call, bool dense, WrenfalLanguage language) {
    const QString at = QString::fromStdString(call.at);
    return dense ? WrenfalDateFormatter::timelineCoarseLabel(at, language)
                 : WrenfalDateFormatter::timelineNormalLabel(at, language);
}

} // namespace

PointButton::PointButton(QWidget* parent)
    : PaintedButton(parent) {}

// Paints nothing but the focus ring, since the dot belongs to the strip. dotCentreY is a strip
// coordinate, and it fits here because relayout places each button at y 0 with the strip's full
// height.
void PointButton::paintEvent(QPaintEvent*) {
    if (!showsFocusRing()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(focusRingPen());
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(width() / 2.0, dotCentreY), ringDiameter / 2 + 3, ringDiameter / 2 + 3);
}

Strip::Strip(FrameClock& clock, const ReduceMotion& reduceMotion,
             std::function<void(const TimelineCall&)> onSelectCall, QWidget* parent)
    : QWidget(parent)
    , clock_(clock)
    , reduceMotion_(reduceMotion)
    , onSelectCall_(std::move(onSelectCall))
    , frames_(clock)
    , now_(clock.now()) {
    // Turning reduce motion on makes activeGrowth return null, so updateGrowth can stop the frames
    // and the repaint shows resting dots.
    connect(&reduceMotion_, &ReduceMotion::changed, this, [this] {
        now_ = clock_.now();
        updateGrowth();
        update();
    });
}

QSize Strip::sizeHint() const {
    return {static_cast<int>(std::ceil(contentWidth(model_.calls.size(), spacing_))),
            static_cast<int>(stripHeight)};
}

// At least 1, so the scroll and mask arithmetic has a positive width to work with even when the
// widget has none.
qreal Strip::stripWidth() const {
    return std::max<qreal>(width(), 1);
}

// The stored scroll value may lie outside the range after the width, spacing or calls change, so
// it is clamped on each read. Read the position through here, not from scroll_ directly.
qreal Strip::scrollOffset() const {
    return clampScroll(scroll_.valueAt(now_), spacing_, model_.calls.size(), stripWidth());
}

qreal Strip::columnCentreX(std::size_t index) const {
    return columnCentre(index, spacing_) - scrollOffset();
}

// A growth is identified by its start time. Receiving the same one again in a later model does not
// replay it once finished, while a new start time plays.
const TreeGrowth* Strip::activeGrowth() const {
    if (reduceMotion_.isOn() || !model_.growth.has_value() || finishedGrowth_ == model_.growth->startedAt) {
        return nullptr;
    }
    return &*model_.growth;
}

std::optional<std::size_t> Strip::growthPosition(std::size_t index) const {
    if (activeGrowth() == nullptr || growthPositions_[index] < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(growthPositions_[index]);
}

// Milliseconds since this point's own turn began, negative while it waits: with a stagger of 100,
// position 3 is at -50 when 250 ms have passed. Needs a growth in the model and a position that is
// not -1.
double Strip::elapsedFor(std::size_t index) const {
    const double sinceStart = std::max(0.0, secondsBetween(model_.growth->startedAt, now_) * 1000);
    return sinceStart - model_.growth->stagger() * static_cast<double>(growthPositions_[index]);
}

void Strip::setModel(const TimelineModel& model) {
    if (model == model_) {
        return;
    }
    now_ = clock_.now();
    // The old model is kept until the end, because moving the focused button and choosing a scroll
    // both compare old with new.
    TimelineModel old = std::exchange(model_, model);
    const std::size_t count = model_.calls.size();
    const bool callsChanged = old.calls != model_.calls;
    if (callsChanged) {
        kinds_.clear();
        kinds_.reserve(count);
        for (const TimelineCall& call : model_.calls) {
            kinds_.push_back(dotKind(call));
        }
    }
    if (callsChanged || old.language != model_.language) {
        clearLabels();
    }
    if (callsChanged) {
        // The focused point keeps its button when points come or go before it.
        for (PointButton* button : buttons_) {
            if (button->hasFocus() && button->index < old.calls.size()) {
                const std::string& conversation = old.calls[button->index].conversation;
                const auto now =
                    std::find_if(model_.calls.begin(), model_.calls.end(),
                                 [&](const TimelineCall& c) { return c.conversation == conversation; });
                // If the focused point was at 4 and two calls arrive before it, the index becomes
                // 6. If its conversation is gone, the index equals the new count, which relayout
                // takes as having no point to keep.
                button->index = static_cast<std::size_t>(now - model_.calls.begin());
            }
        }
    }
    if (callsChanged || old.growth != model_.growth) {
        growthPositions_.assign(count, -1);
        if (model_.growth.has_value()) {
            std::unordered_map<std::string, int> positions;
            for (std::size_t k = 0; k < model_.growth->calls.size(); ++k) {
                // A conversation listed twice keeps its first position.
                positions.try_emplace(model_.growth->calls[k], static_cast<int>(k));
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (const auto found = positions.find(model_.calls[i].conversation);
                    found != positions.end()) {
                    growthPositions_[i] = found->second;
                }
            }
        }
    }

    if (count == 0) {
        // The strip goes; when it comes back it is placed afresh.
        placed_ = false;
    } else if (placed_) {
        const auto indexOf = [this](const std::string& conversation) -> std::optional<std::size_t> {
            const auto found =
                std::find_if(model_.calls.begin(), model_.calls.end(),
                             [&](const TimelineCall& call) { return call.conversation == conversation; });
            if (found == model_.calls.end()) {
                return std::nullopt;
            }
            return static_cast<std::size_t>(found - model_.calls.begin());
        };
        // A new selection scrolls to its column, and clearing the selection scrolls to the last
        // call. A selected conversation that is not among the calls leaves the scroll alone.
        if (old.selectedConversation != model_.selectedConversation) {
            const std::optional<std::size_t> target =
                model_.selectedConversation ? indexOf(*model_.selectedConversation) : count - 1;
            if (target) {
                scrollTo(*target, EasingCurve::easeOut, 0.2, true);
            }
        }
        // Only the start times are compared, so other changes to a running growth do not scroll
        // again. If the selection is cleared in the same update, this scroll comes second and
        // replaces the one above.
        const auto startOf = [](const std::optional<TreeGrowth>& growth) {
            return growth ? std::optional(growth->startedAt) : std::nullopt;
        };
        if (startOf(old.growth) != startOf(model_.growth) && !model_.selectedConversation &&
            model_.growth.has_value() && !model_.growth->calls.empty()) {
            if (const auto target = indexOf(model_.growth->calls.back())) {
                scrollTo(*target, EasingCurve::easeInOut, 0.65, !reduceMotion_.isOn());
            }
        }
    }
    // Labels and growth positions have to match the new calls by now, since relayout and
    // updateGrowth index them. updateGrowth also starts the frames that a scroll set up above
    // needs.
    relayout();
    updateGrowth();
    update();
}

void Strip::scrollTo(std::size_t index, EasingCurve curve, double seconds, bool animated) {
    const qreal target = centredScroll(index, spacing_, model_.calls.size(), stripWidth());
    if (animated) {
        // Starts the animation from the place on screen. If the stored value were 500 and the
        // clamp showed 420, animating from 500 would look stuck until the value came back into
        // range.
        scroll_.jumpTo(scrollOffset());
        scroll_.animateTo(target, now_, {curve, 0, seconds});
    } else {
        scroll_.jumpTo(target);
    }
}

// Leaves one empty slot per call, so indexing by call stays valid; relayout measures a label when
// its column comes near the view.
void Strip::clearLabels() {
    labels_.clear();
    labels_.resize(model_.calls.size());
}

// Tests the column's centre, with both edges counted as inside. A point whose label or ring still
// shows can therefore count as out of view.
bool Strip::anchorInView(qreal width) const {
    const std::optional<std::size_t> anchor = selectedIndex(model_.calls, model_.selectedConversation);
    if (!anchor) {
        return false;
    }
    const qreal x = columnCentreX(*anchor);
    return x >= 0 && x <= std::max<qreal>(width, 1);
}

void Strip::keepAnchorInView(bool wasInView) {
    // The selected point (or the newest) stays in view when it was: narrowing the window or pinching
    // about the middle would otherwise push it past an edge.
    if (!wasInView || anchorInView(stripWidth()) || scroll_.isMovingAt(now_)) {
        return;
    }
    const std::size_t anchor = *selectedIndex(model_.calls, model_.selectedConversation);
    scroll_.jumpTo(centredScroll(anchor, spacing_, model_.calls.size(), stripWidth()));
}

// Callers refresh now_ first, because the middle is worked out from the scroll position at that
// time. The jump also ends any scroll animation.
void Strip::setSpacing(qreal spacing) {
    if (spacing == spacing_) {
        return;
    }
    const bool wasInView = pinchAnchorInView_.value_or(anchorInView(stripWidth()));
    // Keep what is in the middle of the strip in the middle.
    const qreal middle = (scrollOffset() + stripWidth() / 2 - stripPadding) / spacing_;
    // The label text depends on whether the spacing is dense, not on its exact value, so measured
    // labels survive until that changes.
    if (isDense(spacing) != isDense(spacing_)) {
        clearLabels();
    }
    spacing_ = spacing;
    scroll_.jumpTo(clampScroll(middle * spacing_ + stripPadding - stripWidth() / 2, spacing_,
                               model_.calls.size(), stripWidth()));
    keepAnchorInView(wasInView);
    relayout();
    update();
}

// The magnification counts from the start of the pinch, so it is applied to the spacing recorded
// then; applying it to the current spacing would compound it with each event. The anchor's
// visibility is also recorded once, so an intermediate step cannot change the answer for the rest
// of the pinch.
void Strip::pinchChanged(double magnification) {
    if (!pinchBaseSpacing_) {
        pinchBaseSpacing_ = spacing_;
        pinchAnchorInView_ = anchorInView(stripWidth());
    }
    now_ = clock_.now();
    setSpacing(pinchedSpacing(*pinchBaseSpacing_, magnification, stripWidth(), model_.calls.size()));
}

void Strip::pinchEnded() {
    pinchBaseSpacing_.reset();
    pinchAnchorInView_.reset();
}

void Strip::relayout() {
    // Which labels and buttons are wanted depends on the place, which is known once shown.
    if (!isVisible()) {
        return;
    }
    const std::size_t count = model_.calls.size();
    // The first layout while visible centres the selected point, or the newest, without animation.
    // It has to come before the offset is read below.
    if (!placed_ && count > 0) {
        scroll_.jumpTo(centredScroll(*selectedIndex(model_.calls, model_.selectedConversation), spacing_,
                                     count, stripWidth()));
        placed_ = true;
    }
    const qreal offset = scrollOffset();
    // With offset 100, padding 20 and spacing 40, x = 0 falls in column 2. The result is signed
    // because x can lie left of the first column; clampIndex then brings it into range, which
    // needs at least one call.
    const auto columnAt = [&](qreal x) {
        return static_cast<long long>(std::floor((x + offset - stripPadding) / spacing_));
    };
    const auto clampIndex = [&](long long i) {
        return static_cast<std::size_t>(std::clamp<long long>(i, 0, static_cast<long long>(count) - 1));
    };

    // Labels for every column that may be drawn, buttons for the columns in view.
    if (count > 0) {
        const bool dense = isDense(spacing_);
        const QFont font = PaperTheme::serif(labelFontSize);
        const QFontMetricsF metrics(font);
        for (std::size_t i = clampIndex(columnAt(-overhang)); i <= clampIndex(columnAt(width() + overhang));
             ++i) {
            if (!labels_[i]) {
                const QString text = labelText(model_.calls[i], dense, model_.language);
                qreal widest = 0;
                for (const QString& line : text.split(QLatin1Char('\n'))) {
                    widest = std::max(widest, metrics.horizontalAdvance(line));
                }
                // A little room so that the natural width never wraps.
                const qreal labelWidth = std::ceil(widest) + 1;
                // The slot stays filled while the column scrolls away and back, so the text is
                // measured once until clearLabels.
                labels_[i].emplace(Label{WrappedText(text, font, labelWidth, Qt::AlignHCenter, labelLineGap),
                                         labelWidth,
                                         QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))});
            }
        }
        const std::size_t first = clampIndex(columnAt(0));
        const std::size_t last = clampIndex(columnAt(width()));
        // A button keeps its point while the point stays in view, and the focused one keeps it wherever
        // the strip scrolls: keyboard focus follows the point, not the place.
        std::vector<PointButton*> assigned(last - first + 1, nullptr);
        std::vector<PointButton*> spare;
        PointButton* focused = nullptr;
        for (PointButton* button : buttons_) {
            // The strip itself may be hidden while its buttons are not, so isHidden is used here:
            // it tells whether the button was hidden explicitly.
            const bool inView = !button->isHidden() && button->index >= first && button->index <= last &&
                                assigned[button->index - first] == nullptr;
            if (inView) {
                assigned[button->index - first] = button;
            } else if (button->hasFocus() && button->index < count) {
                focused = button;
            } else {
                spare.push_back(button);
            }
        }
        bool moved = false;
        const auto place = [&](PointButton* button, std::size_t i) {
            // Has to be worked out before the index is overwritten and the button shown, or no
            // change would be noticed.
            moved = moved || button->index != i || button->isHidden();
            button->index = i;
            const qreal left = columnCentre(i, spacing_) - spacing_ / 2 - offset;
            // Both edges are rounded, not the width, so neighbours share an edge. With a spacing
            // of 40.5 from 0, the first button covers 0 to 41 and the next 41 to 81, with no gap
            // or overlap.
            const int x0 = static_cast<int>(std::round(left));
            const int x1 = static_cast<int>(std::round(left + spacing_));
            button->setGeometry(x0, 0, std::max(x1 - x0, 1), height());
            button->setAccessibleName(labels_[i] ? labels_[i]->accessibleName : QString());
            button->show();
        };
        for (std::size_t i = first; i <= last; ++i) {
            PointButton*& button = assigned[i - first];
            if (button == nullptr && !spare.empty()) {
                button = spare.back();
                spare.pop_back();
            }
            if (button == nullptr) {
                // The strip owns the button as its Qt parent, and buttons_ only refers to it. The
                // click handler reads the index when clicked, so a button can be reused for
                // another column without a new connection.
                button = new PointButton(this);
                connect(button, &QAbstractButton::clicked, this, [this, button] {
                    // A copy: the owner may replace the calls from inside the callback.
                    const TimelineCall call = model_.calls[button->index];
                    onSelectCall_(call);
                });
                buttons_.push_back(button);
            }
            place(button, i);
        }
        if (focused != nullptr) {
            place(focused, focused->index);
        }
        // Spare buttons are hidden and not deleted, ready for a later relayout to take.
        for (PointButton* button : spare) {
            button->hide();
        }
        // Tab goes from point to point, left to right.
        if (moved) {
            // The assigned buttons already run in index order, so the focused one out of view is
            // inserted by its index: usually at one end, before or after the whole run.
            std::vector<PointButton*> order(assigned);
            if (focused != nullptr) {
                order.insert(std::lower_bound(order.begin(), order.end(), focused,
                                              [](const PointButton* a, const PointButton* b) {
                                                  return a->index < b->index;
                                              }),
                             focused);
            }
            for (std::size_t i = 1; i < order.size(); ++i) {
                QWidget::setTabOrder(order[i - 1], order[i]);
            }
        }
    } else {
        for (PointButton* button : buttons_) {
            button->hide();
        }
    }
}

// Not being hidden is not enough: the focused button stays shown after its column has scrolled
// out, so the geometry is checked as well.
std::vector<PointButton*> Strip::visibleButtons() const {
    std::vector<PointButton*> visible;
    std::copy_if(buttons_.begin(), buttons_.end(), std::back_inserter(visible),
                 [this](const PointButton* b) { return !b->isHidden() && b->geometry().intersects(rect()); });
    std::sort(visible.begin(), visible.end(),
              [](const PointButton* a, const PointButton* b) { return a->index < b->index; });
    return visible;
}

bool Strip::needsFrames() const {
    if (scroll_.isMovingAt(now_)) {
        return true;
    }
    if (activeGrowth() == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < growthPositions_.size(); ++i) {
        // A point still waiting for its turn has a negative elapsed time and counts as unfinished,
        // which keeps the frames running through the stagger.
        if (growthPositions_[i] >= 0 && elapsedFor(i) < TreeGrowth::pointDuration) {
            return true;
        }
    }
    return false;
}

// The finish is recorded before needsFrames is asked, because activeGrowth then returns null and
// the frames can stop in the same call. The full repaint swaps the growing dots for resting ones.
void Strip::updateGrowth() {
    if (const TreeGrowth* growth = activeGrowth(); growth != nullptr && !growth->calls.empty()) {
        const auto last =
            std::find_if(model_.calls.begin(), model_.calls.end(),
                         [&](const TimelineCall& call) { return call.conversation == growth->calls.back(); });
        if (last != model_.calls.end() &&
            elapsedFor(static_cast<std::size_t>(last - model_.calls.begin())) >= TreeGrowth::pointDuration) {
            finishedGrowth_ = growth->startedAt;
            update();
        }
    }
    if (needsFrames() && isVisible()) {
        // Called on each frame and on many events, so a running subscription is left as it is.
        if (!frames_.isActive()) {
            frames_.start([this](FrameTime time) { onFrame(time); });
        }
    } else {
        frames_.stop();
    }
}

void Strip::onFrame(FrameTime time) {
    // Moving now_ is what moves the scroll. The clamped offsets are compared, so a frame that does
    // not shift the view skips the layout and the full repaint.
    const qreal before = scrollOffset();
    now_ = time;
    if (scrollOffset() != before) {
        relayout();
        update();
    } else if (activeGrowth() != nullptr) {
        // Only the growing points are drawn again.
        for (std::size_t i = 0; i < growthPositions_.size(); ++i) {
            if (growthPositions_[i] >= 0) {
                update(columnDirtyRect(i));
            }
        }
    }
    updateGrowth();
}

// Reaches a full spacing to the left for the line coming from the previous point. With centre 200,
// spacing 40 and a label 50 wide, it runs from 158 to 227, provided the ring is no wider than the
// label.
QRect Strip::columnDirtyRect(std::size_t index) const {
    const qreal centre = columnCentreX(index);
    const qreal labelHalf = labels_[index] ? labels_[index]->width / 2 : overhang;
    const qreal right = centre + std::max(labelHalf, ringDiameter / 2) + 2;
    const qreal left = centre - spacing_ - 2;
    return QRectF(left, 0, right - left, height()).toAlignedRect();
}

void Strip::resizeEvent(QResizeEvent* event) {
    now_ = clock_.now();
    // Where the anchor stood at the old width (the offset was clamped for that width).
    const qreal oldWidth = event->oldSize().width();
    // Qt has already applied the new width when this event arrives, so the old view is worked out
    // again from the event. The first resize carries an invalid old size of -1, which the width
    // check rules out.
    const bool wasInView = placed_ && oldWidth > 0 && [&] {
        const std::optional<std::size_t> anchor = selectedIndex(model_.calls, model_.selectedConversation);
        if (!anchor) {
            return false;
        }
        const qreal offset = clampScroll(scroll_.valueAt(now_), spacing_, model_.calls.size(), oldWidth);
        const qreal x = columnCentre(*anchor, spacing_) - offset;
        return x >= 0 && x <= oldWidth;
    }();
    QWidget::resizeEvent(event);
    keepAnchorInView(wasInView);
    relayout();
}

// relayout does nothing while the strip is hidden, so labels, buttons and the first placement are
// caught up here. A growth whose time ran out meanwhile is marked finished at once.
void Strip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    now_ = clock_.now();
    relayout();
    updateGrowth();
}

// Only the ticking stops. The growth is timed from its start by the clock, so showing the strip
// again picks it up where it would have been.
void Strip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_.stop();
}

void Strip::wheelEvent(QWheelEvent* event) {
    now_ = clock_.now();
    // Qt reports 120 per notch of a common wheel, and finer wheels send fractions of that.
    const QPointF notches = QPointF(event->angleDelta()) / 120.0;
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        const double steps = notches.y() != 0 ? notches.y() : notches.x();
        // The power makes notches combine evenly: two give 1.21, one backwards gives 1/1.1, and
        // two half notches together match a whole one.
        setSpacing(pinchedSpacing(spacing_, std::pow(wheelNotchMagnification, steps), stripWidth(),
                                  model_.calls.size()));
        event->accept();
        return;
    }
    const QPointF delta =
        event->pixelDelta().isNull() ? notches * wheelNotchPoints : QPointF(event->pixelDelta());
    // A vertical wheel scrolls the strip sideways.
    const qreal along = std::abs(delta.x()) >= std::abs(delta.y()) ? delta.x() : delta.y();
    // A delta of (3, -40) moves by the larger part, so the offset grows by 40 and later columns
    // come in. Jumping from the clamped offset also stops a running scroll where it stands.
    scroll_.jumpTo(clampScroll(scrollOffset() - along, spacing_, model_.calls.size(), stripWidth()));
    relayout();
    updateGrowth();
    update();
    event->accept();
}

// Native gestures reach a widget through event(), as Qt has no separate handler for them. They are
// consumed here even when their type is ignored.
bool Strip::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        handleNativeGesture(static_cast<const QNativeGestureEvent&>(*event));
        return true;
    }
    return QWidget::event(event);
}

void Strip::handleNativeGesture(const QNativeGestureEvent& gesture) {
    switch (gesture.gestureType()) {
    case Qt::BeginNativeGesture:
        gestureScale_ = 1;
        break;
    case Qt::ZoomNativeGesture:
        // The event carries the change since the last one.
        gestureScale_ = gestureScale_.value_or(1) * (1 + gesture.value());
        if (pinchBaseSpacing_ || std::abs(*gestureScale_ - 1) >= minimumPinchChange) {
            pinchChanged(*gestureScale_);
        }
        break;
    case Qt::EndNativeGesture:
        gestureScale_.reset();
        pinchEnded();
        break;
    default:
        break;
    }
}

// Growing points take their look from the elapsed time, the others are drawn at rest. Columns that
// are not major get a smaller resting dot and no label.
void Strip::paintColumn(QPainter& painter, std::size_t index, std::size_t selected, int stride) const {
    const QPointF centre(columnCentreX(index), dotCentreY);
    const TimelineCall& call = model_.calls[index];
    const bool isSelected = model_.selectedConversation == call.conversation;
    const bool major = isMajor(index, selected, stride);
    qreal labelOpacity = major ? 1 : 0;
    if (growthPosition(index)) {
        const GrowthLook look = growthLook(elapsedFor(index));
        paintGrowingDot(painter, centre, kinds_[index], isSelected, spacing_, look);
        labelOpacity = major ? look.labelOpacity : 0;
    } else {
        paintDot(painter, centre, kinds_[index], isSelected, major ? 1 : minorDotScale);
    }
    // paintEvent can reach further right than relayout measures, so a column here may have no
    // label yet.
    if (labelOpacity > 0 && labels_[index]) {
        painter.setOpacity(labelOpacity);
        painter.setPen(isSelected ? PaperTheme::dotActiveText : PaperTheme::muted);
        labels_[index]->text.draw(painter, QPointF(centre.x() - labels_[index]->width / 2, labelTop));
        painter.setOpacity(1);
    }
}

void Strip::paintEvent(QPaintEvent* event) {
    const std::size_t count = model_.calls.size();
    if (count == 0) {
        return;
    }
    const QRect dirty = event->rect();
    // The layer covers only the dirty area, in device pixels: 100 by 50 at a ratio of 2 makes an
    // image of 200 by 100. The translation below lets the columns be painted in strip coordinates.
    const qreal ratio = devicePixelRatioF();
    // The content goes to a layer first, so that the edge mask fades it and not what lies behind.
    QImage layer(dirty.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-QPointF(dirty.topLeft()));

    const std::size_t selected = *selectedIndex(model_.calls, model_.selectedConversation);
    const int stride = labelStride(spacing_);
    const qreal offset = scrollOffset();
    const auto columnAt = [&](qreal x) {
        return std::clamp<long long>(
            static_cast<long long>(std::floor((x + offset - stripPadding) / spacing_)), 0,
            static_cast<long long>(count) - 1);
    };
    const auto first = static_cast<std::size_t>(columnAt(dirty.left() - overhang));
    // The extra spacing takes in a column just right of the dirty area, whose growing line reaches
    // back into it.
    const auto last = static_cast<std::size_t>(columnAt(dirty.right() + spacing_ + overhang));
    for (std::size_t i = first; i <= last; ++i) {
        // With nothing selected, the selected index still marks a column for the label stride, and
        // that column is painted here in its normal order.
        if (i != selected || !model_.selectedConversation) {
            paintColumn(painter, i, selected, stride);
        }
    }
    // The selected column above its neighbours.
    if (model_.selectedConversation && selected >= first && selected <= last) {
        paintColumn(painter, selected, selected, stride);
    }

    // The gradient spans the whole strip and not the dirty area, so a partial repaint fades
    // exactly as a full one does. DestinationIn uses only the mask's alpha, so its black never
    // shows.
    const MaskStops stops = maskStops(stripWidth());
    QLinearGradient mask(0, 0, stripWidth(), 0);
    mask.setColorAt(0, Qt::transparent);
    mask.setColorAt(stops.opaqueFrom, Qt::black);
    mask.setColorAt(stops.opaqueTo, Qt::black);
    mask.setColorAt(1, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(dirty, mask);
    // Painting on the layer has to end before the image is drawn onto the widget.
    painter.end();

    QPainter(this).drawImage(dirty.topLeft(), layer);
}

} // namespace wrenfal::timeline
