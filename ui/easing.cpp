#include "ui/easing.h"

#include <algorithm>
#include <chrono>

namespace wrenfal {
namespace {

// One coordinate of a cubic Bezier from (0, 0) to (1, 1) with control values a and b.
double bezier(double a, double b, double s) {
    const double u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
}

} // namespace

double cubicBezierTiming(double x1, double y1, double x2, double y2, double x) {
    x = std::clamp(x, 0.0, 1.0);
    if (x == 0 || x == 1) {
        return x;
    }
    // x(s) is increasing, so bisection finds s to well below a pixel's worth of change in a few dozen steps.
    double low = 0;
    double high = 1;
    for (int step = 0; step < 50; ++step) {
        const double mid = (low + high) / 2;
        if (bezier(x1, x2, mid) < x) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return bezier(y1, y2, (low + high) / 2);
}

double ease(EasingCurve curve, double x) {
    switch (curve) {
    case EasingCurve::linear:
        return std::clamp(x, 0.0, 1.0);
    case EasingCurve::easeIn:
        return cubicBezierTiming(0.42, 0, 1, 1, x);
    case EasingCurve::easeOut:
        return cubicBezierTiming(0, 0, 0.58, 1, x);
    }
    return std::clamp(x, 0.0, 1.0);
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

FrameTime AnimatedValue::endsAt() const {
    // On the clock's own ticks, so that a frame at exactly the end counts as the end.
    const std::chrono::duration<double> length(timing_.delaySeconds + timing_.durationSeconds);
    return start_ + std::chrono::round<FrameTime::duration>(length);
}

double AnimatedValue::valueAt(FrameTime now) const {
    if (now >= endsAt()) {
        return to_;
    }
    const double elapsed = secondsBetween(start_, now) - timing_.delaySeconds;
    if (elapsed <= 0) {
        return from_;
    }
    return from_ + (to_ - from_) * ease(timing_.curve, elapsed / timing_.durationSeconds);
}

bool AnimatedValue::isMovingAt(FrameTime now) const {
    return from_ != to_ && now < endsAt();
}

} // namespace wrenfal
