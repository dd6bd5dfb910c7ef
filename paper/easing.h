#pragma once

// Easing curves as plain functions of a time fraction, and the one time type the animations count in,
// shared by the views and the tree's growth schedule. No Qt and no timers here: callers pass the times of
// their own animation.

#include <chrono>

namespace wrenfal {

// A moment of an animation (frame times, growth starts) on the monotonic clock.
using FrameTime = std::chrono::steady_clock::time_point;

// Seconds from `from` to `to` as a real number.
inline double secondsBetween(FrameTime from, FrameTime to) {
    return std::chrono::duration<double>(to - from).count();
}

// Milliseconds from `from` to `to` as a real number (the sprout and the growth schedule count in them).
inline double millisecondsBetween(FrameTime from, FrameTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

enum class EasingCurve { linear, easeIn, easeOut, easeInOut };

// The progress at time fraction x (clamped to [0, 1]) on the cubic Bezier timing curve from (0, 0) to
// (1, 1) with the control points (x1, y1) and (x2, y2), both x values within [0, 1].
double cubicBezierTiming(double x1, double y1, double x2, double y2, double x);

// The curve's progress for a time fraction x in [0, 1] (clamped). easeIn, easeOut and easeInOut are the
// common cubic Bezier timing curves (0.42, 0, 1, 1), (0, 0, 0.58, 1) and (0.42, 0, 0.58, 1).
double ease(EasingCurve curve, double x);

// 1 − (1 − x)³ for x clamped to [0, 1]; NaN counts as 0.
double easeOutCubic(double x);

} // namespace wrenfal
