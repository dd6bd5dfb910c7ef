#include "ui/easing.h"

#include <algorithm>
#include <cmath>

namespace wrenfal {
namespace {

// One coordinate of a cubic Bezier from (0, 0) to (1, 1) with control values a and b.
double bezier(double a, double b, double s) {
    const double u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
}

// y at x on the curve with control points (x1, y1) and (x2, y2). x(s) is increasing, so bisection finds
// s to well below a pixel's worth of change in a few dozen steps.
double cubicBezierTiming(double x1, double y1, double x2, double y2, double x) {
    double low = 0;
    double high = 1;
    for (int step = 0; step < 40; ++step) {
        const double mid = (low + high) / 2;
        if (bezier(x1, x2, mid) < x) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return bezier(y1, y2, (low + high) / 2);
}

} // namespace

double ease(EasingCurve curve, double x) {
    x = std::clamp(x, 0.0, 1.0);
    if (x == 0 || x == 1) {
        return x;
    }
    switch (curve) {
    case EasingCurve::linear:
        return x;
    case EasingCurve::easeIn:
        return cubicBezierTiming(0.42, 0, 1, 1, x);
    case EasingCurve::easeOut:
        return cubicBezierTiming(0, 0, 0.58, 1, x);
    }
    return x;
}

void AnimatedValue::jumpTo(double value) {
    from_ = value;
    to_ = value;
    timing_ = {};
}

void AnimatedValue::animateTo(double target, FrameTime now, EasingTiming timing) {
    if (target == to_) {
        return;
    }
    from_ = valueAt(now);
    to_ = target;
    start_ = now;
    timing_ = timing;
}

double AnimatedValue::valueAt(FrameTime now) const {
    const double elapsed = secondsBetween(start_, now) - timing_.delaySeconds;
    if (elapsed <= 0) {
        return timing_.durationSeconds > 0 || timing_.delaySeconds > 0 ? from_ : to_;
    }
    if (elapsed >= timing_.durationSeconds) {
        return to_;
    }
    return from_ + (to_ - from_) * ease(timing_.curve, elapsed / timing_.durationSeconds);
}

bool AnimatedValue::isMovingAt(FrameTime now) const {
    return from_ != to_ && secondsBetween(start_, now) < timing_.delaySeconds + timing_.durationSeconds;
}

} // namespace wrenfal
