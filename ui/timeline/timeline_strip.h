#pragma once

// The timeline's scrolling strip: one column per conversation, masked at its edges, scrolled with the
// wheel and by the three scrolling rules, pinched (or Ctrl+wheel) to change the spacing, and animating
// the points of a growth. Only the visible columns have a button; the strip paints every dot and label.

#include "library/garden.h"
#include "paper/animated_value.h"
#include "paper/frame_clock.h"
#include "paper/painted_button.h"
#include "paper/wrapped_text.h"
#include "prefs/language.h"
#include "tree/tree_growth.h"
#include "ui/timeline/timeline_layout.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNativeGestureEvent;

namespace wrenfal {

class ReduceMotion;

// The values the timeline shows, rebuilt by its owner whenever they change. The calls are the snapshot's,
// shared; the growth needs only its start and its calls.
struct TimelineModel {
    TimelineCalls calls;
    std::optional<std::string> selectedConversation;
    bool overviewActive = false;
    WrenfalLanguage language = WrenfalLanguage::zhCN;
    std::optional<TreeGrowth> growth;

    bool operator==(const TimelineModel&) const = default;
};

namespace timeline {

// A point's click target; the strip draws what it shows. Keyboard focus rings the dot.
class PointButton final : public PaintedButton {
public:
    explicit PointButton(QWidget* parent);
    std::size_t index = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class Strip final : public QWidget {
public:
    Strip(FrameClock& clock, const ReduceMotion& reduceMotion,
          std::function<void(const TimelineCall&)> onSelectCall, QWidget* parent);

    void setModel(const TimelineModel& model);

    qreal spacing() const { return spacing_; }
    std::optional<FrameTime> finishedGrowth() const { return finishedGrowth_; }
    qreal scrollOffset() const;
    bool isAnimating() const { return frames_.isActive(); }
    // The buttons of the columns now in view, leftmost first.
    std::vector<PointButton*> visibleButtons() const;
    // The growth now playing: absent under reduce motion, without a growth, or once it has finished.
    const TreeGrowth* activeGrowth() const;
    // Column `index` in the strip's coordinates.
    qreal columnCentreX(std::size_t index) const;

    // A pinch over the strip: `magnification` is cumulative since the gesture began.
    void pinchChanged(double magnification);
    void pinchEnded();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Label {
        WrappedText text;
        qreal width = 0;
        QString accessibleName;
    };

    qreal stripWidth() const;
    void setSpacing(qreal spacing);
    // Whether the selected point, or the newest with nothing selected, is in a strip `width` wide now.
    bool anchorInView(qreal width) const;
    void keepAnchorInView(bool wasInView);
    void clearLabels();
    void scrollTo(std::size_t index, EasingCurve curve, double seconds, bool animated);
    // Puts the buttons on the columns in view and measures their labels.
    void relayout();
    void onFrame(FrameTime time);
    // Sets `finishedGrowth` once the growth's last conversation has grown; starts or stops the frames.
    void updateGrowth();
    bool needsFrames() const;
    double elapsedFor(std::size_t index) const;
    std::optional<std::size_t> growthPosition(std::size_t index) const;
    QRect columnDirtyRect(std::size_t index) const;
    void paintColumn(QPainter& painter, std::size_t index, std::size_t selected, int stride) const;
    void handleNativeGesture(const QNativeGestureEvent& gesture);

    FrameClock& clock_;
    const ReduceMotion& reduceMotion_;
    std::function<void(const TimelineCall&)> onSelectCall_;
    FrameSubscription frames_;

    TimelineModel model_;
    std::vector<DotKind> kinds_;
    // Each call's position in the growth's list, or -1 when it is not new.
    std::vector<int> growthPositions_;
    std::vector<std::optional<Label>> labels_;
    std::vector<PointButton*> buttons_;

    qreal spacing_ = initialSpacing;
    std::optional<qreal> pinchBaseSpacing_;
    // Whether the anchor was in view when the pinch began.
    std::optional<bool> pinchAnchorInView_;
    std::optional<double> gestureScale_;
    std::optional<FrameTime> finishedGrowth_;
    AnimatedValue scroll_;
    // Whether the strip has been scrolled to its first point since it appeared.
    bool placed_ = false;
    // The frame time everything is drawn at.
    FrameTime now_;
};

} // namespace timeline
} // namespace wrenfal
