#include "paper/easing.h"

#include <algorithm>
#include <cmath>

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
    case EasingCurve::easeInOut:
        return cubicBezierTiming(0.42, 0, 0.58, 1, x);
    }
    return std::clamp(x, 0.0, 1.0);
}

double easeOutCubic(double x) {
    // NaN fails every comparison, so it ends up at 0 with the negatives.
    if (!(x > 0)) {
        return 0;
    }
    const double rest = 1 - std::min(x, 1.0);
    return 1 - rest * rest * rest;
}

} // namespace wrenfal
