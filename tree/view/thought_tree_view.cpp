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
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace wrenfal {

ThoughtTreeView::ThoughtTreeView(FrameClock& clock, const ReduceMotion& reduceMotion, QWidget* parent)
    : QWidget(parent)
    , clock_(clock)
    , reduceMotion_(reduceMotion)
    , frames_(clock, this)
    , frameTime_(clock.now())
    , measure_(measureLabelText) {
    installTreeAccessibility();
    watchFocusHandedOn(*this, [this] { clearKeyboardFocus(); });
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    connect(&reduceMotion, &ReduceMotion::changed, this, [this] { sceneChanged(); });
}

void ThoughtTreeView::setInputs(TreeViewInputs inputs) {
    const bool reset = hasInputs_ && inputs.resetNonce != inputs_.resetNonce;
    const bool changed =
        !hasInputs_ || inputs.nodes != inputs_.nodes || inputs.parentID != inputs_.parentID ||
        inputs.highlightedConversation != inputs_.highlightedConversation || inputs.growth != inputs_.growth;
    inputs_ = std::move(inputs);
    hasInputs_ = true;
    if (reset) {
        panZoom_ = TreePanZoom(panZoom_.limits());
        zoomAnimation_.reset();
        dragStartOffset_.reset();
        pinchStartScale_.reset();
        updateClock();
        update();
    }
    if (changed) {
        sceneChanged();
    }
}

void ThoughtTreeView::setActive(bool active) {
    active_ = active;
}

void ThoughtTreeView::setOnOpenNode(std::function<void(const TreeNode&)> onOpenNode) {
    onOpenNode_ = std::move(onOpenNode);
}

TreeMoment ThoughtTreeView::moment() const {
    const TreeGrowth* growth = activeGrowth();
    return TreeMoment::at(scene_, growth != nullptr ? growth->elapsedMs(frameTime_) : 0);
}

const TreeGrowth* ThoughtTreeView::activeGrowth() const {
    const std::optional<TreeGrowth>& growth = inputs_.growth;
    if (!growth || reduceMotion_.isOn() || finishedGrowth_ == growth->startedAt) {
        return nullptr;
    }
    return &*growth;
}

bool ThoughtTreeView::growthEndsBy(FrameTime time) const {
    const TreeGrowth* growth = activeGrowth();
    return growth != nullptr && scene_.schedule && scene_.schedule->isFinished(growth->elapsedMs(time));
}

void ThoughtTreeView::sceneChanged() {
    // A scene built before the view has its size would be built again at once.
    stale_ = true;
    if (isVisible() && !size().isEmpty()) {
        rebuild();
    }
}

void ThoughtTreeView::rebuild() {
    stale_ = false;
    frameTime_ = clock_.now();
    const auto make = [this] {
        return TreeScene::make({inputs_.nodes, inputs_.parentID, inputs_.highlightedConversation,
                                QSizeF(size()), activeGrowth()},
                               std::ref(measure_), texts_);
    };
    scene_ = make();
    if (growthEndsBy(frameTime_)) {
        finishedGrowth_ = inputs_.growth->startedAt;
        scene_ = make();
    }
    ++sceneSerial_;
    prepareSprout();
    panZoom_ = panZoom_.withLimits({QSizeF(size()), scene_.layout.fit});
    // An empty tree is no Tab stop: it has no label to focus.
    setFocusPolicy(scene_.layout.nodes.empty() ? Qt::NoFocus : Qt::TabFocus);
    setHovered(hoveredNodeID_);
    focusedUnderlined_ = underlinedTitle(focusedNodeID_);
    updateClock();
    update();
}

void ThoughtTreeView::prepareSprout() {
    if (!scene_.showsSprout()) {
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
        const double t = millisecondsBetween(zoomAnimation_->start, time) / doubleClickZoomMs;
        const double scale =
            zoomAnimation_->fromScale +
            (zoomAnimation_->toScale - zoomAnimation_->fromScale) * ease(EasingCurve::easeOut, t);
        panZoom_.zoom(scale / panZoom_.scale(), zoomAnimation_->at);
        if (t >= 1) {
            zoomAnimation_.reset();
        }
    }
    if (growthEndsBy(time)) {
        finishedGrowth_ = inputs_.growth->startedAt;
        rebuild();
        return;
    }
    updateClock();
    update();
}

void ThoughtTreeView::updateClock() {
    const bool moving = isVisible() && (activeGrowth() != nullptr || zoomAnimation_);
    if (!moving) {
        frames_.stop();
    } else if (!frames_.isActive()) {
        frames_.start([this](FrameTime time) { onFrame(time); });
    }
}

bool ThoughtTreeView::didDrag() const {
    return dragStartOffset_ ||
           (dragEndedAt_ && millisecondsBetween(*dragEndedAt_, clock_.now()) < pressAfterDragMs);
}

void ThoughtTreeView::setHovered(std::optional<std::string> nodeID) {
    hoveredUnderlined_ = underlinedTitle(nodeID);
    if (nodeID != hoveredNodeID_) {
        hoveredNodeID_ = std::move(nodeID);
        setCursor(hoveredNodeID_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

std::shared_ptr<const WrappedText>
ThoughtTreeView::underlinedTitle(const std::optional<std::string>& nodeID) {
    if (!nodeID) {
        return nullptr;
    }
    const auto& nodes = scene_.layout.nodes;
    const auto found = std::find_if(nodes.begin(), nodes.end(),
                                    [&](const PlacedTreeNode& placed) { return placed.node.id == *nodeID; });
    if (found == nodes.end()) {
        return nullptr;
    }
    const LabelStyle style = labelStyle(found->node, scene_.layout.compact, scene_.narrowViewport());
    return texts_.text(found->node.title, style.fontSize, style.wrapWidth, true);
}

std::vector<ThoughtTreeView::LabelButton> ThoughtTreeView::labelButtons() const {
    const TreeMoment now = moment();
    std::vector<LabelButton> buttons;
    for (const LabelTarget& target : TreeRenderer::labelTargets(now, panZoom_)) {
        buttons.push_back({now.drawn.nodes[target.node].node, target.rect});
    }
    return buttons;
}

void ThoughtTreeView::openNode(const std::string& nodeID) {
    const std::vector<LabelButton> buttons = labelButtons();
    const auto found = std::find_if(buttons.begin(), buttons.end(),
                                    [&](const LabelButton& button) { return button.node.id == nodeID; });
    if (found != buttons.end() && onOpenNode_) {
        onOpenNode_(found->node);
    }
}

bool ThoughtTreeView::moveKeyboardFocus(int step) {
    const std::vector<LabelButton> buttons = labelButtons();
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
    focusedNodeID_ = buttons[static_cast<std::size_t>(index)].node.id;
    focusedUnderlined_ = underlinedTitle(focusedNodeID_);
    update();
    QAccessibleEvent focused(this, QAccessible::Focus);
    focused.setChild(static_cast<int>(index));
    QAccessible::updateAccessibility(&focused);
    return true;
}

bool ThoughtTreeView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Gesture:
        pinch(*static_cast<QGestureEvent*>(event));
        return true;
    case QEvent::NativeGesture:
        return nativeZoom(*static_cast<QNativeGestureEvent*>(event)) || QWidget::event(event);
    default:
        return QWidget::event(event);
    }
}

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
    update();
}

bool ThoughtTreeView::nativeZoom(const QNativeGestureEvent& event) {
    if (!active_ || event.gestureType() != Qt::ZoomNativeGesture) {
        return false;
    }
    zoomAnimation_.reset();
    panZoom_.zoom(std::exp(event.value()), event.position());
    update();
    return true;
}

void ThoughtTreeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    TreeViewState state{&panZoom_, {}};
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
    sceneChanged();
}

void ThoughtTreeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A growth may have run its course while the view was hidden.
    if (stale_ || activeGrowth() != nullptr) {
        sceneChanged();
    } else {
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
        pressedNodeID_ = now.drawn.nodes[hit->node].node.id;
    }
}

void ThoughtTreeView::mouseMoveEvent(QMouseEvent* event) {
    if (pressAt_ && (event->buttons() & Qt::LeftButton)) {
        const QPointF translation = event->position() - *pressAt_;
        if (!dragStartOffset_ && std::hypot(translation.x(), translation.y()) >= dragThreshold) {
            dragStartOffset_ = panZoom_.offset();
            pressedNodeID_.reset();
            zoomAnimation_.reset();
        }
        if (dragStartOffset_) {
            const QPointF target =
                panZoom_.limits().clampOffset(*dragStartOffset_ + translation, panZoom_.scale());
            const QPointF by = target - panZoom_.offset();
            panZoom_.pan(by.x(), by.y());
            update();
        }
        return;
    }
    const TreeMoment now = moment();
    const auto hit = TreeRenderer::hitTest(now, panZoom_, event->position());
    setHovered(hit ? std::optional(now.drawn.nodes[hit->node].node.id) : std::nullopt);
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
    const std::optional<std::string> pressed = std::exchange(pressedNodeID_, std::nullopt);
    const TreeMoment now = moment();
    const auto hit = TreeRenderer::hitTest(now, panZoom_, event->position());
    if (pressed && hit && now.drawn.nodes[hit->node].node.id == *pressed && onOpenNode_) {
        // The callback may replace the nodes; it gets its own copy.
        const TreeNode node = now.drawn.nodes[hit->node].node;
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
    const double factor = panZoom_.scale() > 1.01 ? 1 / panZoom_.scale() : 2;
    if (reduceMotion_.isOn()) {
        panZoom_.zoom(factor, event->position());
        update();
        return;
    }
    TreePanZoom target = panZoom_;
    target.zoom(factor, event->position());
    zoomAnimation_ = ZoomAnimation{panZoom_.scale(), target.scale(), event->position(), clock_.now()};
    updateClock();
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
    update();
}

void ThoughtTreeView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(std::nullopt);
}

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

bool ThoughtTreeView::focusNextPrevChild(bool next) {
    // Tab walks the labels before it leaves the tree.
    return (hasFocus() && moveKeyboardFocus(next ? 1 : -1)) || QWidget::focusNextPrevChild(next);
}

} // namespace wrenfal
