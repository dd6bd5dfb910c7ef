/*
 * Shows the thought tree as a widget that can be panned and zoomed, and turns pointer, wheel,
 * pinch, key and focus events into view moves or opened nodes. Changed inputs, a resize or a
 * change of reduced motion lead to `rebuild`, which makes a scene at once or through `builder_`;
 * both ways end in `take`, which swaps `scene_`. Drawing and hit tests read a `TreeMoment` of that
 * scene, which `panZoom_` maps onto the widget. Growth and eased zooms advance in `onFrame`, and
 * `updateClock` starts and stops its frames. Whatever moves the view has to be followed by
 * `viewMoved`, which sets the zoomed labels and repaints.
 */
#include "tree/view/thought_tree_view.h"

#include "paper/easing.h"
#include "paper/keyboard_focus.h"
#include "paper/reduce_motion.h"
#include "paper/sprout_ink.h"
#include "paper/sprout_view.h"
#include "tree/view/label_measure.h"
#include "tree/view/tree_accessibility.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QShortcut>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace wrenfal {

ThoughtTreeView::ThoughtTreeView(FrameClock& clock, const ReduceMotion& reduceMotion, QWidget* parent)
    : QWidget(parent)
    , clock_(clock)
    , reduceMotion_(reduceMotion)
    , frames_(clock, this)
    , frameTime_(clock.now())
    // Measured apart from the texts set: most labels of a large tree are never set, and the sizes are
    // kept, so a resize measures nothing again.
    , measure_(LabelTextMeasurer{})
    , scene_(std::make_shared<const TreeScene>())
    , builder_(*this, [this](std::uint64_t serial, std::shared_ptr<const TreeScene> scene) {
        take(serial, std::move(scene));
    }) {
    installTreeAccessibility();
    watchFocusHandedOn(*this, [this] { clearKeyboardFocus(); });
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    // `activeGrowth` depends on this setting, so the scene is made again with or without its
    // growth.
    connect(&reduceMotion, &ReduceMotion::changed, this, [this] { sceneChanged(); });
    // Window-wide, as in Linux viewers; only while the tree is shown and takes the wheel.
    const auto shortcut = [this](const QKeySequence& keys, void (ThoughtTreeView::*action)()) {
        auto* key = new QShortcut(keys, this);
        connect(key, &QShortcut::activated, this, [this, action] {
            if (active_ && isVisible()) {
                (this->*action)();
            }
        });
    };
    shortcut(QKeySequence::ZoomIn, &ThoughtTreeView::zoomIn);
    // On many keyboards plus is Shift with the equals key; this lets the unshifted key zoom in as
    // well.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), &ThoughtTreeView::zoomIn);
    shortcut(QKeySequence::ZoomOut, &ThoughtTreeView::zoomOut);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), &ThoughtTreeView::resetZoom);
}

void ThoughtTreeView::zoomIn() {
    animateZoom(keyZoomFactor, QRectF(rect()).center());
}

void ThoughtTreeView::zoomOut() {
    animateZoom(1 / keyZoomFactor, QRectF(rect()).center());
}

void ThoughtTreeView::resetZoom() {
    animateZoom(1 / panZoom_.scale(), QRectF(rect()).center());
}

// The comparisons with `inputs_` and `growth_` come first, because both are overwritten further
// down. Growth is moved into its own shared object and removed from the inputs. Just the nodes,
// growth, parent or highlight make a new scene; a new nonce alone resets the view and leaves the
// scene as it is.
void ThoughtTreeView::setInputs(TreeViewInputs inputs) {
    // The first inputs set no reset, whatever their nonce: there is no earlier one to differ from.
    const bool reset = hasInputs_ && inputs.resetNonce != inputs_.resetNonce;
    const bool newHighlight =
        inputs.highlightedConversation && inputs.highlightedConversation != inputs_.highlightedConversation;
    const bool newNodes = !hasInputs_ || !(inputs.nodes == inputs_.nodes);
    const bool newGrowth =
        inputs.growth.has_value() != (growth_ != nullptr) || (inputs.growth && *inputs.growth != *growth_);
    const bool changed = newNodes || newGrowth || inputs.parentID != inputs_.parentID ||
                         inputs.highlightedConversation != inputs_.highlightedConversation;
    // Held shared, so a build on the worker reads it without a copy.
    if (newGrowth) {
        growth_ = inputs.growth ? std::make_shared<const TreeGrowth>(std::move(*inputs.growth)) : nullptr;
    }
    inputs.growth.reset();
    inputs_ = std::move(inputs);
    hasInputs_ = true;
    if (reset) {
        // The limits belong to the scene and stay. A drag or pinch under way counts from the view
        // it began in, so its start is forgotten along with that view.
        panZoom_ = TreePanZoom(panZoom_.limits());
        zoomAnimation_.reset();
        dragStartOffset_.reset();
        pinchStartScale_.reset();
        updateClock();
        viewMoved();
    }
    if (changed) {
        sceneChanged();
    }
    // A small tree was already built within `sceneChanged`, so its scene can be framed here; a
    // larger one is still being built, and `take` frames it when it comes.
    if (newHighlight && !stale_) {
        // Framed on the scene that shows the highlight.
        if (handOff_.isCurrent()) {
            frameHighlight();
        } else {
            frameHighlightOnArrival_ = true;
        }
    }
}

// The font size as it appears on screen: 12 in layout units at a fit of 0.5 and a zoom of 1.5 is
// drawn at 9.
double ThoughtTreeView::drawnLabelSize(const PlacedTreeNode& node) const {
    const LabelStyle style = labelStyle(node.topic, scene_->layout.compact, scene_->narrowViewport());
    return style.fontSize * scene_->layout.fit * panZoom_.scale();
}

// Zooms to the highlighted labels when the smallest of them is too small to read, and otherwise
// leaves the view alone.
void ThoughtTreeView::frameHighlight() {
    // Infinite time gives the fully grown tree, so highlighted labels that have yet to appear
    // count towards the box.
    const TreeMoment now = TreeMoment::at(*scene_, std::numeric_limits<double>::infinity());
    QRectF box;
    double smallest = std::numeric_limits<double>::infinity();
    double sizeAtOne = 0;
    for (const PlacedTreeNode& node : now.drawn().nodes) {
        if (!node.isHighlighted) {
            continue;
        }
        box = box.united(TreeRenderer::labelRect(now, node));
        const double drawn = drawnLabelSize(node);
        if (drawn < smallest) {
            smallest = drawn;
            // Dividing the zoom out gives the size at scale 1, from which the wanted scales below
            // follow: a label drawn at 6 under a zoom of 0.5 measures 12 there.
            sizeAtOne = drawn / panZoom_.scale();
        }
    }
    if (box.isNull() || smallest >= readableLabelSize || sizeAtOne <= 0) {
        return;
    }
    // Readable at least; a little larger when the whole conversation still fits then.
    const QSizeF view = size();
    const double fitsBox =
        std::min(view.width() / std::max(box.width(), 1.0), view.height() / std::max(box.height(), 1.0));
    const double readable = readableLabelSize / sizeAtOne;
    const double comfortable = framedLabelSize / sizeAtOne;
    // Legibility wins over fit. With readable 1.5 and comfortable 2, a box that fits at 1.8 gives
    // 1.8, while one that fits at 1.2 gives 1.5 and runs past the view.
    const double scale = panZoom_.limits().clampScale(std::max(readable, std::min(comfortable, fitsBox)));
    // Solves centre = box centre × scale + offset: a view centre of (400, 300), a box centre of
    // (100, 50) and a scale of 2 give (200, 200). Clamping may then move the box off centre.
    const QPointF offset =
        panZoom_.limits().clampOffset(QRectF(rect()).center() - box.center() * scale, scale);
    zoomAnimation_.reset();
    if (reduceMotion_.isOn()) {
        panZoom_.moveTo(scale, offset);
        viewMoved();
        return;
    }
    // Without a fixed point, `onFrame` eases the offset together with the scale.
    zoomAnimation_ = ZoomAnimation{panZoom_.scale(), scale,        std::nullopt,    panZoom_.offset(),
                                   offset,           clock_.now(), frameHighlightMs};
    updateClock();
}

// Works out the end on a copy of the pan and zoom, so its limits shape the target before the
// easing starts. With reduced motion the zoom is applied at once.
void ThoughtTreeView::animateZoom(double factor, QPointF at) {
    if (reduceMotion_.isOn()) {
        zoomAnimation_.reset();
        panZoom_.zoom(factor, at);
        viewMoved();
        return;
    }
    // A zoom pressed while one eases goes on from where that one would end.
    TreePanZoom target = panZoom_;
    // Two presses of factor 2 from scale 1 lead to 4 if the limits allow, even when the second
    // comes at 1.5. A framing zoom has no fixed point and is not carried on: the new zoom starts
    // from the view as it stands.
    if (zoomAnimation_ && zoomAnimation_->at) {
        target.zoom(zoomAnimation_->toScale / target.scale(), *zoomAnimation_->at);
    }
    target.zoom(factor, at);
    zoomAnimation_ = ZoomAnimation{panZoom_.scale(), target.scale(),   at, panZoom_.offset(), target.offset(),
                                   clock_.now(),     doubleClickZoomMs};
    updateClock();
}

// While inactive, the wheel event is ignored, native zoom gestures are left to `QWidget` and the
// shortcuts do nothing. Dragging, touch pinches and the focus keys do not depend on this.
void ThoughtTreeView::setActive(bool active) {
    active_ = active;
}

void ThoughtTreeView::setOnOpenNode(std::function<void(const TreeNode&)> onOpenNode) {
    onOpenNode_ = std::move(onOpenNode);
}

// Time is read from `frameTime_`, not from the clock, so hit tests between two frames see the same
// state of growth that was drawn.
TreeMoment ThoughtTreeView::moment() const {
    const TreeGrowth* growth = activeGrowth();
    // A scene made for a growth no longer playing shows that growth complete.
    const bool playing = growth != nullptr && scene_->growthStartedAt == growth->startedAt;
    return TreeMoment::at(*scene_,
                          playing ? growth->elapsedMs(frameTime_) : std::numeric_limits<double>::infinity());
}

// The growth still to be played, or null when there is none, when motion is reduced or when it has
// finished. A growth is known by its start time, so one that starts at another time plays even
// after this one has ended.
const TreeGrowth* ThoughtTreeView::activeGrowth() const {
    if (!growth_ || reduceMotion_.isOn() || finishedGrowth_ == growth_->startedAt) {
        return nullptr;
    }
    return growth_.get();
}

// Asks the scene's own schedule, so a growth cannot end before a scene made for it has arrived.
bool ThoughtTreeView::growthEndsBy(FrameTime time) const {
    const TreeGrowth* growth = activeGrowth();
    return growth != nullptr && scene_->schedule && scene_->growthStartedAt == growth->startedAt &&
           scene_->schedule->isFinished(growth->elapsedMs(time));
}

void ThoughtTreeView::sceneChanged() {
    // A scene built before the view has its size would be built again at once.
    stale_ = true;
    // While the view is hidden or empty, `stale_` stays set, and the next show or resize comes
    // back here.
    if (isVisible() && !size().isEmpty()) {
        rebuild();
    }
}

// Each build asks for a serial first, by which `take` can turn down an answer that is out of date.
// Trees of up to `inlineSceneNodes` nodes are built before this returns, so callers must expect
// `scene_` to have changed; larger ones leave the present scene standing until theirs arrives.
void ThoughtTreeView::rebuild() {
    stale_ = false;
    const std::uint64_t serial = handOff_.ask();
    const TreeGrowth* growth = activeGrowth();
    if (inputs_.nodes->size() <= inlineSceneNodes) {
        take(serial, std::make_shared<const TreeScene>(
                         TreeScene::make({inputs_.nodes.shared(), inputs_.parentID,
                                          inputs_.highlightedConversation, QSizeF(size()), growth},
                                         std::ref(measure_), texts_)));
        // The inline build fills the measuring cache; trimming it after the build keeps it bounded
        // while the view is idle.
        measure_.keepAtMost(TreeSceneBuilder::keptLabelSizes);
        return;
    }
    if (handOff_.shown() == 0) {
        // Nothing shown yet: the sprout stands in until the tree arrives.
        TreeScene sprout;
        sprout.size = QSizeF(size());
        scene_ = std::make_shared<const TreeScene>(std::move(sprout));
        // The serial goes up with each swap of `scene_`, and `paintEvent` hands it to `still_`
        // with the moment to draw.
        ++sceneSerial_;
        prepareSprout();
        update();
    }
    builder_.build(serial, {inputs_.nodes.shared(), inputs_.parentID, inputs_.highlightedConversation,
                            QSizeF(size()), growth != nullptr ? growth_ : nullptr});
}

// Makes a finished scene the current one. `scene_` is replaced first because the steps after it
// read it: the sprout, the limits, the underlined titles and the end of the growth.
void ThoughtTreeView::take(std::uint64_t serial, std::shared_ptr<const TreeScene> scene) {
    if (!handOff_.offer(serial)) {
        return;
    }
    scene_ = std::move(scene);
    // The frames may have been stopped for a while, which leaves `frameTime_` behind; the new
    // scene is judged by the present time.
    frameTime_ = clock_.now();
    ++sceneSerial_;
    prepareSprout();
    panZoom_ = panZoom_.withLimits({QSizeF(size()), scene_->layout.fit});
    // An empty tree is no Tab stop: it has no label to focus.
    setFocusPolicy(scene_->layout.nodes.empty() ? Qt::NoFocus : Qt::TabFocus);
    hoveredUnderlined_ = underlinedTitle(hoveredNodeID_);
    focusedUnderlined_ = underlinedTitle(focusedNodeID_);
    // These texts are keyed by node index, and an index may mean another node in the new scene.
    zoomedTexts_.clear();
    const bool ended = growthEndsBy(frameTime_);
    if (ended) {
        // Set before `updateClock`, which would otherwise still count this growth as playing.
        finishedGrowth_ = growth_->startedAt;
    }
    updateClock();
    viewMoved();
    // If a newer build is still awaited, the request stands until that scene comes.
    if (frameHighlightOnArrival_ && handOff_.isCurrent()) {
        frameHighlightOnArrival_ = false;
        frameHighlight();
    }
    // A growth over by the time its scene came is not played: the tree is made again without it.
    if (ended) {
        // For a small tree this enters `take` again, so it has to be the last step. It does not go
        // round further: the growth is marked finished, and the next scene is made without one.
        rebuild();
    }
}

// The picture is loaded when a sprout is first shown, and scaled again just when the device pixel
// ratio has changed, as on a move to another screen.
void ThoughtTreeView::prepareSprout() {
    if (!scene_->showsSprout()) {
        return;
    }
    if (sproutPicture_.isNull()) {
        sproutPicture_ = QImage(sproutPicturePath());
    }
    const qreal ratio = devicePixelRatioF();
    if (sproutScaled_.isNull() || sproutScaled_.devicePixelRatio() != ratio) {
        sproutScaled_ = scaledForSquare(sproutPicture_, sproutSide, ratio);
    }
}

void ThoughtTreeView::onFrame(FrameTime time) {
    frameTime_ = time;
    if (zoomAnimation_) {
        const ZoomAnimation& zoom = *zoomAnimation_;
        const double t = millisecondsBetween(zoom.start, time) / zoom.durationMs;
        const double eased = ease(EasingCurve::easeOut, t);
        const double scale = zoom.fromScale + (zoom.toScale - zoom.fromScale) * eased;
        if (zoom.at) {
            // The factor is the wanted scale over the present one: from 1.2 to 1.5 it is 1.25.
            // Zooming about the point keeps what lies under it in place.
            panZoom_.zoom(scale / panZoom_.scale(), *zoom.at);
        } else {
            panZoom_.moveTo(scale, zoom.fromOffset + (zoom.toOffset - zoom.fromOffset) * eased);
        }
        if (t >= 1) {
            zoomAnimation_.reset();
        }
    }
    if (growthEndsBy(time)) {
        // Marked before the rebuild, so the new scene is made without the growth and `updateClock`
        // no longer runs frames for it.
        finishedGrowth_ = growth_->startedAt;
        // Until the tree made without the growth arrives, this one stands complete.
        rebuild();
        updateClock();
        update();
        return;
    }
    updateClock();
    viewMoved();
}

// Frames run just while the view is visible and something moves. It starts nothing twice, so it
// can be called after any change to the growth, the zoom or the visibility.
void ThoughtTreeView::updateClock() {
    const bool moving = isVisible() && (activeGrowth() != nullptr || zoomAnimation_);
    if (!moving) {
        frames_.stop();
    } else if (!frames_.isActive()) {
        frames_.start([this](FrameTime time) { onFrame(time); });
    }
}

// Holds during a drag and for `pressAfterDragMs` after it, so that a press right after a drag does
// not pick a node to open.
bool ThoughtTreeView::didDrag() const {
    return dragStartOffset_ ||
           (dragEndedAt_ && millisecondsBetween(*dragEndedAt_, clock_.now()) < pressAfterDragMs);
}

void ThoughtTreeView::setHovered(std::optional<std::string> nodeID) {
    if (nodeID == hoveredNodeID_) {
        return;
    }
    // The title is looked up before the next line moves `nodeID` away.
    hoveredUnderlined_ = underlinedTitle(nodeID);
    hoveredNodeID_ = std::move(nodeID);
    setCursor(hoveredNodeID_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void ThoughtTreeView::viewMoved() {
    setZoomedLabels();
    update();
}

// Carries over the texts still wanted and sets the missing ones; the rest go when the map is
// replaced. Texts are set at the layout's font size, not the zoomed one, so a text made at one
// zoom serves at another.
void ThoughtTreeView::setZoomedLabels() {
    const TreeMoment now = moment();
    ZoomedLabelTexts kept;
    for (const std::size_t i : TreeRenderer::labelsToSet(now, panZoom_, devicePixelRatioF())) {
        if (const auto found = zoomedTexts_.find(i); found != zoomedTexts_.end()) {
            kept.emplace(i, found->second);
            continue;
        }
        const PlacedTreeNode& node = now.drawn().nodes[i];
        const LabelStyle style = labelStyle(node.topic, now.drawn().compact, scene_->narrowViewport());
        kept.emplace(i, std::make_shared<const WrappedText>(labelText(
                            QString::fromStdString(node.node->title), style.fontSize, style.wrapWidth)));
    }
    zoomedTexts_ = std::move(kept);
}

// Gives null without an id or when the scene has no such node, which `paintEvent` skips. The
// search runs through all nodes, so the result is kept between paints.
std::shared_ptr<const WrappedText>
ThoughtTreeView::underlinedTitle(const std::optional<std::string>& nodeID) {
    if (!nodeID) {
        return nullptr;
    }
    const auto& nodes = scene_->layout.nodes;
    const auto found = std::find_if(nodes.begin(), nodes.end(),
                                    [&](const PlacedTreeNode& placed) { return placed.node->id == *nodeID; });
    if (found == nodes.end()) {
        return nullptr;
    }
    const LabelStyle style = labelStyle(found->topic, scene_->layout.compact, scene_->narrowViewport());
    return std::make_shared<const WrappedText>(
        labelText(QString::fromStdString(found->node->title), style.fontSize, style.wrapWidth, true));
}

// The order here counts: `moveKeyboardFocus` reports a label to screen readers by its place in
// this list.
std::vector<ThoughtTreeView::LabelButton> ThoughtTreeView::labelButtons() const {
    const TreeMoment now = moment();
    std::vector<LabelButton> buttons;
    for (const LabelTarget& target : TreeRenderer::labelTargets(now, panZoom_)) {
        buttons.push_back({*now.drawn().nodes[target.node].node, target.rect});
    }
    return buttons;
}

// Includes labels outside the view, so the keyboard can reach them, but leaves out those whose
// growth has not begun. The order is top to bottom, then left to right; labels with the same
// centre keep the layout's order.
std::vector<ThoughtTreeView::LabelButton> ThoughtTreeView::allLabelButtons() const {
    const TreeMoment now = moment();
    std::vector<LabelButton> buttons;
    for (const PlacedTreeNode& node : now.drawn().nodes) {
        if (now.labelProgress(node) <= 0) {
            continue;
        }
        const QRectF box = TreeRenderer::labelRect(now, node);
        // Layout to widget: the point (10, 20) at scale 2 with offset (5, 5) lands on (25, 45).
        buttons.push_back({*node.node, QRectF(box.topLeft() * panZoom_.scale() + panZoom_.offset(),
                                              box.size() * panZoom_.scale())});
    }
    std::stable_sort(buttons.begin(), buttons.end(), [](const LabelButton& a, const LabelButton& b) {
        return std::pair(a.rect.center().y(), a.rect.center().x()) <
               std::pair(b.rect.center().y(), b.rect.center().x());
    });
    return buttons;
}

// Pans by the least that brings the label inside the margin; the caller has to call `viewMoved`.
// In a width of 400, a label from 380 to 430 moves by 400 − 8 − 430 = −38. One too long to fit
// between the margins is centred instead.
void ThoughtTreeView::reveal(const QRectF& label) {
    constexpr double margin = 8;
    const auto along = [&](double low, double high, double extent) {
        if (high - low > extent - 2 * margin) {
            return extent / 2 - (low + high) / 2;
        }
        if (low < margin) {
            return margin - low;
        }
        if (high > extent - margin) {
            return extent - margin - high;
        }
        return 0.0;
    };
    const double dx = along(label.left(), label.right(), width());
    const double dy = along(label.top(), label.bottom(), height());
    if (dx != 0 || dy != 0) {
        // A zoom still easing would move the view away again on its next frame.
        zoomAnimation_.reset();
        panZoom_.pan(dx, dy);
    }
}

void ThoughtTreeView::openNode(const std::string& nodeID) {
    const std::vector<LabelButton> buttons = allLabelButtons();
    const auto found = std::find_if(buttons.begin(), buttons.end(),
                                    [&](const LabelButton& button) { return button.node.id == nodeID; });
    if (found != buttons.end() && onOpenNode_) {
        onOpenNode_(found->node);
    }
}

// Steps through `allLabelButtons` and returns false, changing nothing, when the step leads past
// either end or there are no labels. If the focused node is not among them, a forward step takes
// the first label and a backward step the last. Of five labels, a step of 1 from the last gives
// index 5 and so false, which lets Tab leave the tree.
bool ThoughtTreeView::moveKeyboardFocus(int step) {
    const std::vector<LabelButton> buttons = allLabelButtons();
    const auto current = std::find_if(buttons.begin(), buttons.end(), [&](const LabelButton& button) {
        return button.node.id == focusedNodeID_;
    });
    const std::ptrdiff_t count = std::ssize(buttons);
    const std::ptrdiff_t index = current != buttons.end() ? (current - buttons.begin()) + step
                                 : step > 0               ? 0
                                                          : count - 1;
    if (index < 0 || index >= count) {
        return false;
    }
    const LabelButton& chosen = buttons[static_cast<std::size_t>(index)];
    focusedNodeID_ = chosen.node.id;
    focusedUnderlined_ = underlinedTitle(focusedNodeID_);
    reveal(chosen.rect);
    viewMoved();
    // Screen readers count the labels on screen, which the focused one now is among.
    const std::vector<LabelButton> onScreen = labelButtons();
    const auto child = std::find_if(onScreen.begin(), onScreen.end(), [&](const LabelButton& button) {
        return button.node.id == chosen.node.id;
    });
    if (child != onScreen.end()) {
        QAccessibleEvent focused(this, QAccessible::Focus);
        focused.setChild(static_cast<int>(child - onScreen.begin()));
        QAccessible::updateAccessibility(&focused);
    }
    return true;
}

bool ThoughtTreeView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Gesture:
        pinch(*static_cast<QGestureEvent*>(event));
        return true;
    case QEvent::NativeGesture:
        return nativeZoom(*static_cast<QNativeGestureEvent*>(event)) || QWidget::event(event);
    case QEvent::ToolTip:
        return showTooltip(*static_cast<QHelpEvent*>(event));
    default:
        return QWidget::event(event);
    }
}

// The gesture reports its factor since it began, so the target is counted from the scale at that
// time. Starting at 2 with a total factor of 1.5, the target is 3; if the view stands at 2.5, it
// is zoomed by 1.2.
void ThoughtTreeView::pinch(QGestureEvent& event) {
    auto* gesture = static_cast<QPinchGesture*>(event.gesture(Qt::PinchGesture));
    if (gesture == nullptr) {
        return;
    }
    event.accept(gesture);
    if (gesture->state() == Qt::GestureFinished || gesture->state() == Qt::GestureCanceled) {
        pinchStartScale_.reset();
        return;
    }
    // Small wobbles of two resting fingers are not a pinch.
    if (!pinchStartScale_ && std::abs(gesture->totalScaleFactor() - 1) < 0.01) {
        return;
    }
    if (!pinchStartScale_) {
        pinchStartScale_ = panZoom_.scale();
        zoomAnimation_.reset();
    }
    const double target = gesture->totalScaleFactor() * *pinchStartScale_;
    panZoom_.zoom(target / std::max(panZoom_.scale(), 0.001), mapFromGlobal(gesture->startCenterPoint()));
    viewMoved();
}

bool ThoughtTreeView::nativeZoom(const QNativeGestureEvent& event) {
    if (!active_ || event.gestureType() != Qt::ZoomNativeGesture) {
        return false;
    }
    zoomAnimation_.reset();
    // The exponential turns added steps into multiplied ones: 0.1 and then −0.1 come back to the
    // same scale, limits aside.
    panZoom_.zoom(std::exp(event.value()), event.position());
    viewMoved();
    return true;
}

// Gives the title of a label drawn too small to read, but not for a leaf. The label's rectangle
// goes along, so the tip closes when the pointer leaves it.
bool ThoughtTreeView::showTooltip(const QHelpEvent& event) {
    const TreeMoment now = moment();
    if (const auto hit = TreeRenderer::hitTest(now, panZoom_, event.pos()); hit && !hit->onLeaf) {
        const PlacedTreeNode& node = now.drawn().nodes[hit->node];
        if (drawnLabelSize(node) < readableLabelSize) {
            const QRectF box = TreeRenderer::labelRect(now, node);
            const QRect area =
                QRectF(box.topLeft() * panZoom_.scale() + panZoom_.offset(), box.size() * panZoom_.scale())
                    .toAlignedRect();
            QToolTip::showText(event.globalPos(), QString::fromStdString(node.node->title), this, area);
            return true;
        }
    }
    QToolTip::hideText();
    return true;
}

void ThoughtTreeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The state points at members and at the underlined texts, so it must not outlive this call.
    TreeViewState state{&panZoom_, {}, &zoomedTexts_};
    for (const auto& [nodeID, text] : {std::pair(&hoveredNodeID_, hoveredUnderlined_.get()),
                                       std::pair(&focusedNodeID_, focusedUnderlined_.get())}) {
        if (*nodeID && text != nullptr) {
            state.underlined.push_back({**nodeID, text});
        }
    }
    // A tree moving at display rate is drawn anew each frame; keeping its picture would only add a copy.
    const bool moving = !isVisible() || frames_.isActive() || dragStartOffset_ || pinchStartScale_;
    still_.draw(painter, moment(), state, sproutScaled_, sceneSerial_, moving);
}

void ThoughtTreeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A scene is made for one surface size, so a resize needs a new one.
    sceneChanged();
}

void ThoughtTreeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A growth may have run its course while the view was hidden.
    if (stale_ || activeGrowth() != nullptr) {
        sceneChanged();
    } else {
        // Restarts the frames for a zoom that hiding interrupted. Its start time has not changed,
        // so if its duration passed meanwhile, the first frame completes it.
        updateClock();
    }
}

void ThoughtTreeView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    still_.release();
    updateClock();
}

void ThoughtTreeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressAt_ = event->position();
    pressedNodeID_.reset();
    const TreeMoment now = moment();
    const auto hit = TreeRenderer::hitTest(now, panZoom_, event->position());
    pressOnLabel_ = hit.has_value();
    if (hit && !didDrag()) {
        // The id is kept, not the index, because a new scene may arrive between press and release.
        pressedNodeID_ = now.drawn().nodes[hit->node].node->id;
    }
}

void ThoughtTreeView::mouseMoveEvent(QMouseEvent* event) {
    if (pressAt_ && (event->buttons() & Qt::LeftButton)) {
        const QPointF translation = event->position() - *pressAt_;
        // Below the threshold the press still counts as a click. Once past it, the pressed node is
        // dropped, so the release opens nothing.
        if (!dragStartOffset_ && std::hypot(translation.x(), translation.y()) >= dragThreshold) {
            dragStartOffset_ = panZoom_.offset();
            pressedNodeID_.reset();
            zoomAnimation_.reset();
        }
        if (dragStartOffset_) {
            const QPointF target =
                panZoom_.limits().clampOffset(*dragStartOffset_ + translation, panZoom_.scale());
            // The target comes from the drag's start and the whole translation, so clamped moves
            // do not add up: begun at 0 and dragged by 30, a view now at 20 is panned by 10.
            const QPointF by = target - panZoom_.offset();
            panZoom_.pan(by.x(), by.y());
            viewMoved();
        }
        return;
    }
    const TreeMoment now = moment();
    const auto hit = TreeRenderer::hitTest(now, panZoom_, event->position());
    setHovered(hit ? std::optional(now.drawn().nodes[hit->node].node->id) : std::nullopt);
}

void ThoughtTreeView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressAt_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressAt_.reset();
    if (dragStartOffset_) {
        dragStartOffset_.reset();
        dragEndedAt_ = clock_.now();
        return;
    }
    // Cleared before the callback runs; a node opens just when press and release hit the same one.
    const std::optional<std::string> pressed = std::exchange(pressedNodeID_, std::nullopt);
    const TreeMoment now = moment();
    const auto hit = TreeRenderer::hitTest(now, panZoom_, event->position());
    if (pressed && hit && now.drawn().nodes[hit->node].node->id == *pressed && onOpenNode_) {
        // The callback may replace the nodes; it gets its own copy.
        const TreeNode node = *now.drawn().nodes[hit->node].node;
        onOpenNode_(node);
    }
}

void ThoughtTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // A double click on a label or leaf opened it with its first click; what replaced it is not zoomed.
    if (std::exchange(pressOnLabel_, false) || TreeRenderer::hitTest(moment(), panZoom_, event->position())) {
        return;
    }
    // Whole tree and 2× about the clicked point, in turn.
    zoomAnimation_.reset();
    // Above 1.01 the factor leads back to 1, so 1.6 is zoomed by 0.625; otherwise it doubles. With
    // the running zoom dropped, `animateZoom` counts from the scale now shown, which this factor
    // is made for.
    animateZoom(panZoom_.scale() > 1.01 ? 1 / panZoom_.scale() : 2, event->position());
}

void ThoughtTreeView::wheelEvent(QWheelEvent* event) {
    if (!active_) {
        event->ignore();
        return;
    }
    // Touchpads report points; a mouse wheel reports angles, 120 units a notch.
    const QPointF delta = !event->pixelDelta().isNull()
                              ? QPointF(event->pixelDelta())
                              : QPointF(event->angleDelta()) * (pointsPerWheelNotch / 120);
    zoomAnimation_.reset();
    // Control or Meta wins over Shift. A delta of 10 zooms by e^0.1, about 1.105, and one of −10
    // undoes it. Shift leaves a delta that already has a sideways part as it is.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        // As in Linux browsers and viewers: the wheel turned away from the user zooms in.
        panZoom_.zoom(std::exp(0.01 * delta.y()), event->position());
    } else if ((event->modifiers() & Qt::ShiftModifier) && delta.x() == 0) {
        // A mouse has no sideways wheel: Shift turns the vertical one.
        panZoom_.pan(delta.y(), 0);
    } else {
        panZoom_.pan(delta.x(), delta.y());
    }
    event->accept();
    viewMoved();
}

void ThoughtTreeView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(std::nullopt);
}

// Arrow keys stop at the first and last label and are used up there, unlike Tab, which moves on. A
// held Return or Space opens a node once, as repeats are left to `QWidget`.
void ThoughtTreeView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        moveKeyboardFocus(1);
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        moveKeyboardFocus(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (focusedNodeID_ && !event->isAutoRepeat()) {
            // The callback may replace the nodes, and with them the focused id.
            const std::string nodeID = *focusedNodeID_;
            openNode(nodeID);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void ThoughtTreeView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Without a focused node, `moveKeyboardFocus` starts at an end: Tab enters at the first label
    // and Backtab at the last. Focus gained by other means, such as a click, marks no label.
    focusedNodeID_.reset();
    if (isKeyboardFocusReason(event->reason())) {
        moveKeyboardFocus(event->reason() == Qt::BacktabFocusReason ? -1 : 1);
    }
}

void ThoughtTreeView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    clearKeyboardFocus();
}

void ThoughtTreeView::clearKeyboardFocus() {
    focusedNodeID_.reset();
    focusedUnderlined_.reset();
    update();
}

// Returning true keeps the focus in this widget; at either end `moveKeyboardFocus` returns false,
// and `QWidget` passes the focus on.
bool ThoughtTreeView::focusNextPrevChild(bool next) {
    // Tab walks the labels before it leaves the tree.
    return (hasFocus() && moveKeyboardFocus(next ? 1 : -1)) || QWidget::focusNextPrevChild(next);
}

} // namespace wrenfal
