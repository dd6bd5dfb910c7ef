#pragma once

// Eased values of time: a number that moves from where it is to a target over a delay and a duration,
// asked for its value at any frame time. Nothing here ticks; views ask the frame clock for frames while
// `isMoving` holds.

#include "ui/frame_clock.h"

namespace wrenfal {

enum class EasingCurve { linear, easeIn, easeOut };

// The progress at time fraction x (clamped to [0, 1]) on the cubic Bezier timing curve from (0, 0) to
// (1, 1) with the control points (x1, y1) and (x2, y2), both x values within [0, 1].
double cubicBezierTiming(double x1, double y1, double x2, double y2, double x);

// The curve's progress for a time fraction x in [0, 1] (clamped). easeIn and easeOut are the common
// cubic Bezier timing curves (0.42, 0, 1, 1) and (0, 0, 0.58, 1).
double ease(EasingCurve curve, double x);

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
