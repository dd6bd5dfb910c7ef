#pragma once

// The timeline's arithmetic, without widgets: which point is selected and labelled, how the spacing
// follows a pinch, where the strip scrolls to, and how a growing point looks at a moment of its growth.

#include "library/garden.h"

#include <QtGlobal>
#include <optional>
#include <string>
#include <vector>

namespace wrenfal::timeline {

inline constexpr qreal initialSpacing = 78;
inline constexpr qreal minSpacing = 8;
inline constexpr qreal maxSpacing = 124;
// Labelled points are at least this far apart; below it the labels turn coarse.
inline constexpr qreal labelDistance = 62;
// The strip's content padding, and its fade at each edge.
inline constexpr qreal stripPadding = 14;
inline constexpr qreal stripHeight = 86;
inline constexpr qreal emptyHeight = 38;
inline constexpr qreal sideInset = 16;
inline constexpr qreal hairlineTop = 18;
// From a column's top: the dot's centre, and the label's top.
inline constexpr qreal dotCentreY = 19;
inline constexpr qreal labelTop = 36;
inline constexpr qreal dotAreaWidth = 18;
inline constexpr qreal dotAreaHeight = 10;
inline constexpr qreal dotDiameter = 9;
inline constexpr qreal ringDiameter = 17;
inline constexpr qreal minorDotScale = 0.42;

enum class DotKind { normal, unrelated, reflection };

DotKind dotKind(const TimelineCall& call);

// The first call with that conversation, or the last call when there is none (or nothing is selected).
// Absent only when there are no calls.
std::optional<std::size_t> selectedIndex(const std::vector<TimelineCall>& calls,
                                         const std::optional<std::string>& selected);

inline bool isDense(qreal spacing) {
    return spacing < labelDistance;
}
int labelStride(qreal spacing);
// Points at the selected index ± k × stride are major (labelled, full-size dots).
bool isMajor(std::size_t index, std::size_t selectedIndex, int stride);

// The spacing a pinch from `base` by the cumulative magnification `m` gives: within [8, 124], where the
// lower limit drops to W / count when the points would not fill the strip at 8.
qreal pinchedSpacing(qreal base, double magnification, qreal stripWidth, std::size_t count);

// Where the strip's fade ends and starts again, as fractions of its width W: 14 points, never more than
// a tenth of the width.
struct MaskStops {
    double opaqueFrom = 0;
    double opaqueTo = 1;
    bool operator==(const MaskStops&) const = default;
};
MaskStops maskStops(qreal stripWidth);

// The centre of column `index` in content coordinates.
inline qreal columnCentre(std::size_t index, qreal spacing) {
    return stripPadding + (static_cast<qreal>(index) + 0.5) * spacing;
}
inline qreal contentWidth(std::size_t count, qreal spacing) {
    return 2 * stripPadding + static_cast<qreal>(count) * spacing;
}
// The scroll offset, within its range, that centres column `index` in a strip `stripWidth` wide.
qreal centredScroll(std::size_t index, qreal spacing, std::size_t count, qreal stripWidth);
qreal clampScroll(qreal offset, qreal spacing, std::size_t count, qreal stripWidth);

// A growing point `elapsedMs` into its own growth (negative before its turn).
struct GrowthLook {
    double lineFraction = 0; // of max(spacing − 13, 0)
    double lineOpacity = 1;
    double discDiameter = ringDiameter;
    double ringFraction = 0; // of the circumference, clockwise from the leftmost point
    double dotScale = 0.2;
    double labelOpacity = 0;
    bool operator==(const GrowthLook&) const = default;
};
GrowthLook growthLook(double elapsedMs);

} // namespace wrenfal::timeline
