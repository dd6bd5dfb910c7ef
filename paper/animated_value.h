#pragma once

// Eased values of time: a number that moves from where it is to a target over a delay and a duration,
// asked for its value at any frame time. Nothing here ticks; views ask the frame clock for frames while
// `isMovingAt` holds.

#include "paper/easing.h"
#include "paper/frame_clock.h"

namespace wrenfal {

struct EasingTiming {
    EasingCurve curve = EasingCurve::linear;
    double delaySeconds = 0;
    double durationSeconds = 0;

    bool operator==(const EasingTiming&) const = default;
};

class AnimatedValue {
public:
    explicit AnimatedValue(double value = 0)
        : from_(value)
        , to_(value) {}

    // Sets the value at once, ending any movement.
    void jumpTo(double value);
    // Moves from the value at `now` to `target`; a target already reached or aimed at keeps its course.
    void animateTo(double target, FrameTime now, EasingTiming timing);

    double target() const { return to_; }
    double valueAt(FrameTime now) const;
    // True until the movement has reached its target.
    bool isMovingAt(FrameTime now) const;

private:
    FrameTime endsAt() const;

    double from_;
    double to_;
    FrameTime start_{};
    EasingTiming timing_;
};

} // namespace wrenfal
