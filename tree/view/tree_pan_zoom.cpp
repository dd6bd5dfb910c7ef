/*
 * Keeps a scale and an offset within limits; each change clamps the scale first, because the range
 * allowed to the offset depends on the scale reached.
 */
#include "tree/view/tree_pan_zoom.h"

#include <algorithm>

namespace wrenfal {

double TreeZoomLimits::maxScale() const {
    return fit >= 0.05 ? std::max(5 / fit, 1.0) : 100;
}

double TreeZoomLimits::clampScale(double scale) const {
    return std::clamp(scale, 1.0, maxScale());
}

QPointF TreeZoomLimits::clampOffset(QPointF offset, double scale) const {
    // Needs a scale of at least 1, or the lower bound would exceed 0.
    return {std::clamp(offset.x(), (1 - scale) * viewSize.width(), 0.0),
            std::clamp(offset.y(), (1 - scale) * viewSize.height(), 0.0)};
}

TreePanZoom TreePanZoom::withLimits(TreeZoomLimits limits) const {
    TreePanZoom moved = *this;
    moved.limits_ = limits;
    moved.pan(0, 0);
    return moved;
}

void TreePanZoom::pan(double dx, double dy) {
    const double next = limits_.clampScale(scale_);
    offset_ = limits_.clampOffset(offset_ * (next / scale_) + QPointF(dx, dy), next);
    scale_ = next;
}

void TreePanZoom::zoom(double factor, QPointF at) {
    const double next = limits_.clampScale(factor * scale_);
    // Uses the clamped ratio, so zooming at a limit doesn't drift. From scale 1 to 2 at x 100,
    // offset 0 becomes -100 and content point 100 stays put.
    offset_ = limits_.clampOffset(at + (offset_ - at) * (next / scale_), next);
    scale_ = next;
}

void TreePanZoom::moveTo(double scale, QPointF offset) {
    scale_ = limits_.clampScale(scale);
    offset_ = limits_.clampOffset(offset, scale_);
}

} // namespace wrenfal
