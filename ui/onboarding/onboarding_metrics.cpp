#include "ui/onboarding/onboarding_metrics.h"

#include "ui/paper_theme.h"

#include <algorithm>
#include <cmath>

namespace wrenfal::Onboarding {
namespace {

// One coordinate of the cubic Bézier from (0, 0) to (1, 1) with control values a and b.
double bezier(double t, double a, double b) {
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

// The CSS-style timing curve through (x1, y1) and (x2, y2): y for the given x, by bisection on the
// curve's parameter (x is monotonic in it for control x values within 0..1).
double timingCurve(double x, double x1, double y1, double x2, double y2) {
    if (x <= 0) {
        return 0;
    }
    if (x >= 1) {
        return 1;
    }
    double low = 0;
    double high = 1;
    for (int step = 0; step < 60; ++step) {
        const double mid = (low + high) / 2;
        (bezier(mid, x1, x2) < x ? low : high) = mid;
    }
    return bezier((low + high) / 2, y1, y2);
}

} // namespace

ChooseLanguageMetrics chooseLanguageMetrics(QSizeF page) {
    return {
        .greetingSize = PaperTheme::clamp(page.width() * 0.075, 22, 36),
        .hintSpacing = PaperTheme::clamp(page.height() * 0.04, 18, 36),
    };
}

WrenfalLanguage shownLanguage(double seconds) {
    const double t = std::max(seconds, 0.0);
    const auto cycle = static_cast<long long>(std::floor(t / languageCycleSeconds));
    return cycle % 2 == 0 ? WrenfalLanguage::en : WrenfalLanguage::zhCN;
}

qreal greetingOpacity(double seconds, bool reduceMotion) {
    if (reduceMotion) {
        return 1;
    }
    const double t = std::max(seconds, 0.0);
    const double phase = std::fmod(t, languageCycleSeconds) / languageCycleSeconds;
    double x = 1;
    if (phase < 0.18) {
        x = phase / 0.18;
    } else if (phase > 0.82) {
        x = (1 - phase) / 0.18;
    }
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

qreal nameColumnWidth(qreal pageWidth) { return std::min<qreal>(300, pageWidth * 0.78); }

IntroMetrics introMetrics(QSizeF page) {
    const qreal w = page.width();
    const qreal h = page.height();
    const qreal body = PaperTheme::clamp(h * 0.0215, 16, 18);
    return {
        .bodySize = body,
        .headingSize = 1.38 * body,
        .sproutSize = std::min({h * 0.36, w * 0.8, qreal(292)}),
        .textWidth = std::min<qreal>(w * 0.82, 336),
        .titleTop = h * 0.05,
        .titleBottom = h * 0.02,
        .textPadding = h * 0.03,
        .headingBottom = body,
        .paragraphGap = 0.65 * body,
        .lineGap = 0.85 * body,
        .hintBottom = std::max<qreal>(h * 0.04, 20),
        .skipTop = h * 0.04,
        .skipRight = w * 0.05,
    };
}

qreal introTextProgress(double seconds) {
    return timingCurve(seconds / introTextSeconds, 0.32, 0, 0.16, 1);
}

} // namespace wrenfal::Onboarding
