#pragma once

// The thought tree on screen: stems, branches, leaves and labels of the nodes below `parentID`, the growth
// animation of a new `TreeGrowth`, and zoom and pan by drag, pinch, double click and the wheel. It takes
// values and callbacks only; whoever owns it passes the nodes, the highlight and the growth in.
// Its labels are buttons for the keyboard (Tab and the arrows move between them, Return and Space open
// one) and for screen readers (see tree_accessibility.h); the leaf targets are for the pointer only.

#include "library/garden.h" // TreeNodes: the nodes handed to the view, held once and shared
#include "paper/frame_clock.h"
#include "tree/tree_growth.h"
#include "tree/tree_layout.h"
#include "tree/view/tree_pan_zoom.h"
#include "tree/view/tree_renderer.h"
#include "tree/view/tree_scene.h"
#include "tree/view/tree_scene_builder.h"
#include "tree/view/tree_still_picture.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QGestureEvent;
class QHelpEvent;
class QNativeGestureEvent;

namespace wrenfal {

class ReduceMotion;

// Everything the view shows, handed over in one call so that a change of several rebuilds the scene once.
struct TreeViewInputs {
    TreeNodes nodes = {};
    std::string parentID{trunkID};
    std::optional<std::string> highlightedConversation = std::nullopt;
    // A changed number (not the first one) brings zoom and pan back to the whole tree at once.
    std::int64_t resetNonce = 0;
    // A growth with a new `startedAt` plays once; a finished one is never replayed.
    std::optional<TreeGrowth> growth = std::nullopt;
};

class ThoughtTreeView : public QWidget {
public:
    // A drag starts after the pointer moved this many points.
    static constexpr double dragThreshold = 4;
    // Presses this soon after a drag ends open nothing.
    static constexpr double pressAfterDragMs = 50;
    // The double click zoom's duration.
    static constexpr double doubleClickZoomMs = 220;
    // Points of wheel movement per notch of a wheel that reports angles only (120 units a notch).
    static constexpr double pointsPerWheelNotch = 30;
    // Ctrl+plus and Ctrl+minus zoom by this factor about the view's centre.
    static constexpr double keyZoomFactor = 1.25;
    // Labels drawn smaller than this many points are hard to read: they show their title as a tooltip,
    // and a highlighted conversation drawn so small is framed at this size.
    static constexpr double readableLabelSize = 9;
    // A tree of at most this many nodes is laid out and set where it is shown, in a few milliseconds; a
    // larger one on the scene builder's worker, while the view goes on showing what it showed.
    static constexpr std::size_t inlineSceneNodes = 300;
    // The framing of a highlighted conversation, to this label size where the conversation fits.
    static constexpr double frameHighlightMs = 350;
    static constexpr double framedLabelSize = 12;

    // A label as a button: its node, and its box in view points.
    struct LabelButton {
        TreeNode node;
        QRectF rect;
    };

    ThoughtTreeView(FrameClock& clock, const ReduceMotion& reduceMotion, QWidget* parent = nullptr);

    // The scene is rebuilt only when what it is made of changed, and while hidden not until shown.
    void setInputs(TreeViewInputs inputs);
    // While inactive, wheel and touchpad zoom events go to whatever is below.
    void setActive(bool active);
    void setOnOpenNode(std::function<void(const TreeNode&)> onOpenNode);

    const TreePanZoom& panZoom() const { return panZoom_; }
    const std::optional<std::string>& hoveredNodeID() const { return hoveredNodeID_; }
    // The label with keyboard focus; none while focus came from anything but the keyboard.
    const std::optional<std::string>& focusedNodeID() const { return focusedNodeID_; }
    // The labels on screen now, in reading order.
    std::vector<LabelButton> labelButtons() const;
    // Every grown label, on screen or not, in reading order: what Tab walks.
    std::vector<LabelButton> allLabelButtons() const;
    // Ctrl+plus, Ctrl+minus and Ctrl+0.
    void zoomIn();
    void zoomOut();
    void resetZoom();
    // Opens the node of a label on screen, as a click on it does.
    void openNode(const std::string& nodeID);
    // The `startedAt` of the last growth played to its end.
    std::optional<FrameTime> finishedGrowth() const { return finishedGrowth_; }
    bool isGrowing() const { return activeGrowth() != nullptr; }
    const TreeScene& scene() const { return *scene_; }
    // The scene shown is the one of the latest inputs and size (none is being built).
    bool sceneIsCurrent() const { return !stale_ && handOff_.isCurrent(); }
    // What the view shows at its latest frame.
    TreeMoment moment() const;
    // The still tree as last painted; let go while hidden.
    const TreeStillPicture& stillPicture() const { return still_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // A zoom about a point (`at`), or a move to a scale and offset (`toOffset`).
    struct ZoomAnimation {
        double fromScale = 1;
        double toScale = 1;
        std::optional<QPointF> at;
        QPointF fromOffset;
        QPointF toOffset;
        FrameTime start;
        double durationMs = doubleClickZoomMs;
    };

    const TreeGrowth* activeGrowth() const;
    bool growthEndsBy(FrameTime time) const;
    // Asks for the scene of the current inputs and size: made here when small, else on the worker.
    void rebuild();
    // Shows a scene handed over, unless a newer one is already shown.
    void take(std::uint64_t serial, std::shared_ptr<const TreeScene> scene);
    // The sprout picture is read and scaled only once a scene shows it: a grown garden never does.
    void prepareSprout();
    // Rebuilds now when shown, otherwise once shown.
    void sceneChanged();
    void onFrame(FrameTime time);
    void updateClock();
    bool didDrag() const;
    void setHovered(std::optional<std::string> nodeID);
    // After zoom or pan changed: sets the labels now large enough to draw, then repaints.
    void viewMoved();
    void setZoomedLabels();
    std::shared_ptr<const WrappedText> underlinedTitle(const std::optional<std::string>& nodeID);
    // Moves keyboard focus `step` labels on (from outside the labels when none has it); false past the ends.
    bool moveKeyboardFocus(int step);
    void clearKeyboardFocus();
    void pinch(QGestureEvent& event);
    // Zooms by `factor` about `at`, eased over the double click's duration (at once under reduce motion).
    void animateZoom(double factor, QPointF at);
    // Pans a label that took keyboard focus into view.
    void reveal(const QRectF& label);
    // After a new highlight: eases to the highlighted conversation when its labels are drawn too small.
    void frameHighlight();
    double drawnLabelSize(const PlacedTreeNode& node) const;
    bool showTooltip(const QHelpEvent& event);
    bool nativeZoom(const QNativeGestureEvent& event);

    FrameClock& clock_;
    const ReduceMotion& reduceMotion_;
    FrameSubscription frames_;

    TreeViewInputs inputs_; // its growth is held shared below
    std::shared_ptr<const TreeGrowth> growth_;
    bool hasInputs_ = false;
    bool frameHighlightOnArrival_ = false;
    bool stale_ = true;
    bool active_ = true;
    std::function<void(const TreeNode&)> onOpenNode_;

    TreePanZoom panZoom_;
    std::optional<QPointF> dragStartOffset_;
    std::optional<double> pinchStartScale_;
    std::optional<FrameTime> dragEndedAt_;
    std::optional<QPointF> pressAt_;
    std::optional<std::string> pressedNodeID_;
    // The last press landed on a label or a leaf.
    bool pressOnLabel_ = false;
    std::optional<ZoomAnimation> zoomAnimation_;
    std::optional<std::string> hoveredNodeID_;
    std::shared_ptr<const WrappedText> hoveredUnderlined_;
    std::optional<std::string> focusedNodeID_;
    std::shared_ptr<const WrappedText> focusedUnderlined_;
    std::optional<FrameTime> finishedGrowth_;
    FrameTime frameTime_;

    // For the small scenes made here; the builder has its own.
    LabelMeasureCache measure_;
    LabelTextCache texts_;
    std::shared_ptr<const TreeScene> scene_;
    TreeSceneHandOff handOff_;
    // Counts the scenes built, so a kept picture knows which one it shows.
    std::uint64_t sceneSerial_ = 0;
    TreeStillPicture still_;
    QImage sproutPicture_;
    QImage sproutScaled_;
    // Labels the scene left unset that zoom made large enough, kept while on screen.
    ZoomedLabelTexts zoomedTexts_;
    // Last: it ends first, so no build is running once the rest goes.
    TreeSceneBuilder builder_;
};

} // namespace wrenfal
