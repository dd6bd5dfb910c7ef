/*
 * Pure functions that turn calls, spacing and elapsed time into dot kinds, scroll offsets and
 * drawing values. They keep no state, so the caller holds the spacing, offset and selection and
 * passes them in each time. Widths and counts used as divisors are raised to at least 1, so an
 * empty strip does not divide by zero.
 */
#include "ui/timeline/timeline_layout.h"

#include "paper/easing.h"

#include <algorithm>
#include <cmath>

namespace wrenfal::timeline {

DotKind dotKind(const TimelineCall& call) {
    // A reflection takes precedence: a call that is also unrelated still gets the reflection dot.
    if (call.reflection.has_value()) {
        return DotKind::reflection;
    }
    return call.isUnrelated() ? DotKind::unrelated : DotKind::normal;
}

std::optional<std::size_t> selectedIndex(const std::vector<TimelineCall>& calls,
                                         const std::optional<std::string>& selected) {
    if (calls.empty()) {
        return std::nullopt;
    }
    if (selected.has_value()) {
        const auto found = std::find_if(calls.begin(), calls.end(), [&](const TimelineCall& call) {
            return call.conversation == *selected;
        });
        if (found != calls.end()) {
            return static_cast<std::size_t>(found - calls.begin());
        }
    }
    return calls.size() - 1;
}

int labelStride(qreal spacing) {
    // A spacing of 78 labels each point; at 20, 62 / 20 rounds up to 4, putting labels 80 apart.
    return std::max(1, static_cast<int>(std::ceil(labelDistance / std::max<qreal>(spacing, 1))));
}

bool isMajor(std::size_t index, std::size_t selectedIndex, int stride) {
    // Signed, because points before the selected one give negative offsets: index 1 with 4
    // selected and stride 3 gives -3, which is major.
    const auto offset = static_cast<long long>(index) - static_cast<long long>(selectedIndex);
    return offset % stride == 0;
}

qreal pinchedSpacing(qreal base, double magnification, qreal stripWidth, std::size_t count) {
    // For a strip of 300, 100 calls fit at 3, which becomes the lower limit; 10 calls fit at 30,
    // so the limit stays 8.
    const qreal fit = std::max<qreal>(stripWidth, 1) / static_cast<qreal>(std::max<std::size_t>(count, 1));
    return std::max(std::min(fit, minSpacing), std::min(base * magnification, maxSpacing));
}

MaskStops maskStops(qreal stripWidth) {
    const double width = std::max<qreal>(stripWidth, 1);
    return {std::min(stripPadding / width, 0.1), std::max(1 - stripPadding / width, 0.9)};
}

qreal clampScroll(qreal offset, qreal spacing, std::size_t count, qreal stripWidth) {
    const qreal range = std::max<qreal>(contentWidth(count, spacing) - stripWidth, 0);
    return std::clamp<qreal>(offset, 0, range);
}

qreal centredScroll(std::size_t index, qreal spacing, std::size_t count, qreal stripWidth) {
    return clampScroll(columnCentre(index, spacing) - stripWidth / 2, spacing, count, stripWidth);
}

GrowthLook growthLook(double e) {
    // The phases overlap: the line grows until 650, the ring closes from 550 to 1200, the label
    // appears from 1000 to 1500. From 1250 to 1700 the disc shrinks from 17 to 9, dotDiameter,
    // while the dot grows to full scale.
    const double shrink = easeOutCubic((e - 1250) / 450);
    return {easeOutCubic(e / 650),     1 - easeOutCubic((e - 1250) / 650),
            ringDiameter - 8 * shrink, std::clamp((e - 550) / 650, 0.0, 1.0),
            0.2 + 0.8 * shrink,        easeOutCubic((e - 1000) / 500)};
}

} // namespace wrenfal::timeline
