#pragma once

// The tree's zoom and pan as a small value: a scale of at least 1 (the whole tree as laid out to fit) and
// an offset in points that keeps the content covering the view. `pan` and `zoom` are the only changes;
// every gesture goes through them.

#include <QPointF>
#include <QSizeF>

namespace wrenfal {

struct TreeZoomLimits {
    QSizeF viewSize; // points
    double fit = 1;  // of the layout on screen

    // max(5 / fit, 1), or 100 for a layout shrunk below 0.05.
    double maxScale() const;
    double clampScale(double scale) const;
    // Each axis within [(1 − scale) × size, 0].
    QPointF clampOffset(QPointF offset, double scale) const;

    bool operator==(const TreeZoomLimits&) const = default;
};

class TreePanZoom {
public:
    TreePanZoom() = default;
    explicit TreePanZoom(TreeZoomLimits limits)
        : limits_(limits) {}

    double scale() const { return scale_; }
    QPointF offset() const { return offset_; }
    const TreeZoomLimits& limits() const { return limits_; }

    // The same scale and offset held within new limits (a resize, a tree that grew or shrank), so the
    // content keeps covering the view.
    TreePanZoom withLimits(TreeZoomLimits limits) const;

    // Moves the content by (dx, dy) points.
    void pan(double dx, double dy);
    // Multiplies the scale by `factor`, keeping the content point under `at` (view points) in place
    // unless a limit is reached.
    void zoom(double factor, QPointF at);
    // Takes `scale` and `offset`, held within the limits.
    void moveTo(double scale, QPointF offset);

    bool operator==(const TreePanZoom&) const = default;

private:
    TreeZoomLimits limits_;
    double scale_ = 1;
    QPointF offset_;
};

} // namespace wrenfal
