/*
 * Turns a page size or an elapsed time into the figures the onboarding pages draw with, keeping no
 * state between calls. The shown language and the greeting's opacity divide time by the same cycle
 * length, so the language switches just when the opacity is 0. Most intro figures are shares of
 * the page, while text sizes are held within fixed bounds.
 */
#include "ui/onboarding/onboarding_metrics.h"

#include "paper/easing.h"
#include "paper/paper_theme.h"

#include <algorithm>
#include <cmath>

namespace wrenfal::Onboarding {

ChooseLanguageMetrics chooseLanguageMetrics(QSizeF page) {
    return {
        .greetingSize = PaperTheme::clamp(page.width() * 0.075, 22, 36),
        .hintSpacing = PaperTheme::clamp(page.height() * 0.04, 18, 36),
    };
}

WrenfalLanguage shownLanguage(double seconds) {
    const double t = std::max(seconds, 0.0);
    // At 5 s the cycle is floor(5 / 4) = 1, which is odd, so Chinese shows.
    const auto cycle = static_cast<long long>(std::floor(t / languageCycleSeconds));
    return cycle % 2 == 0 ? WrenfalLanguage::en : WrenfalLanguage::zhCN;
}

qreal greetingOpacity(double seconds, bool reduceMotion) {
    if (reduceMotion) {
        return 1;
    }
    const double t = std::max(seconds, 0.0);
    // At 0.36 s the phase is 0.09 and x is 0.5, which the smoothstep leaves at 0.5.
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

qreal nameColumnWidth(qreal pageWidth) {
    return std::min<qreal>(300, pageWidth * 0.78);
}

IntroMetrics introMetrics(QSizeF page) {
    const qreal w = page.width();
    const qreal h = page.height();
    // A page 800 high gives 17.2; below about 744 it stays 16 and above about 837 it stays 18.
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
    return cubicBezierTiming(0.32, 0, 0.16, 1, seconds / introTextSeconds);
}

} // namespace wrenfal::Onboarding
