#pragma once

// Easing curves as plain functions of a time fraction, shared by the views and the tree's growth
// schedule. No Qt and no clock here: callers pass the fraction of their own animation.

namespace wrenfal {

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
