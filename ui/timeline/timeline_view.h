#pragma once

// The garden's timeline: a hairline across the view, the "Tree" button that returns to the whole tree,
// and the scrolling strip of conversations. A pure view: its owner passes the values and the two
// callbacks; it keeps only its spacing, the pinch's start and which growth has finished.

#include "paper/frame_clock.h"
#include "paper/painted_button.h"
#include "paper/wrapped_text.h"
#include "ui/timeline/timeline_strip.h"

#include <QWidget>
#include <functional>
#include <optional>

namespace wrenfal {

class ReduceMotion;

namespace timeline {

// The fixed button on the strip's left: a dot, ringed while the whole tree is shown, over "Tree".
class OverviewButton final : public PaintedButton {
public:
    explicit OverviewButton(QWidget* parent);

    void setState(const QString& text, bool active);
    bool isActive() const { return active_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<WrappedText> label_;
    qreal labelWidth_ = 0;
    bool active_ = false;
};

} // namespace timeline

class WrenfalTimelineView final : public QWidget {
public:
    WrenfalTimelineView(FrameClock& clock, const ReduceMotion& reduceMotion, std::function<void()> onOverview,
                        std::function<void(const TimelineCall&)> onSelectCall, QWidget* parent = nullptr);

    void setModel(const TimelineModel& model);

    timeline::OverviewButton& overviewButton() { return *overview_; }
    timeline::Strip& strip() { return *strip_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    timeline::OverviewButton* overview_;
    timeline::Strip* strip_;
    // Starts false so that the first values hide or show the button and the strip.
    bool empty_ = false;
};

} // namespace wrenfal
