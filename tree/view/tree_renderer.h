#pragma once

// Draws one moment of the tree through a painter, apart from any widget, and finds what lies under a
// point with the very geometry it draws, so what is drawn is what is pressed.

#include "tree/view/tree_pan_zoom.h"
#include "tree/view/tree_scene.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace wrenfal {

// A label drawn underlined: the one under the pointer, and the one with keyboard focus.
struct UnderlinedLabel {
    std::string nodeID;
    const WrappedText* text = nullptr; // the label's underlined text
    bool operator==(const UnderlinedLabel&) const = default;
};

// What the viewer adds to a moment: zoom and pan, the underlined labels, and the texts it set for labels
// the scene left unset.
struct TreeViewState {
    const TreePanZoom* panZoom = nullptr;
    std::vector<UnderlinedLabel> underlined;
    const ZoomedLabelTexts* zoomedTexts = nullptr;
};

// A label or an invisible leaf target under a point.
struct TreeHit {
    std::size_t node = 0; // index into the drawn layout's nodes
    bool onLeaf = false;
    bool operator==(const TreeHit&) const = default;
};

// A label that takes presses, with its box in view points, clipped to the view.
struct LabelTarget {
    std::size_t node = 0; // index into the drawn layout's nodes
    QRectF rect;
};

namespace TreeRenderer {

// The tree group's coordinates (points before zoom and pan) of a view point.
QPointF toTreePoint(const TreePanZoom& panZoom, QPointF viewPoint);

// In the tree group's points: the label box, moved down while it grows in.
QRectF labelRect(const TreeMoment& moment, const PlacedTreeNode& node);
// In the tree group's points: the invisible target over the leaf.
QRectF leafTargetRect(double fit, const PlacedTreeNode& node);
// In the tree group's points, per node of `layout`: the box holding all that is drawn or pressed of it,
// also on its way from where it stood in `previous` while the morph plays.
std::vector<QRectF> reachBoxes(const TreeLayoutResult& layout,
                               const std::optional<TreeLayoutResult>& previous);
// The tree group's points shown in the view.
QRectF visibleArea(const TreePanZoom& panZoom, QSizeF viewSize);
// The labels drawn large enough at `panZoom` to be set and drawn, among those at least partly in view.
std::vector<std::size_t> labelsToSet(const TreeMoment& moment, const TreePanZoom& panZoom,
                                     double devicePixelRatio);

// Paints the moment over whatever is below (the paper), clipped to the scene's size. `sprout` is the
// picture already scaled for a `sproutSide` square at the painter's device pixel ratio.
void draw(QPainter& painter, const TreeMoment& moment, const TreeViewState& view, const QImage& sprout);

// The label, else the leaf target, under `viewPoint`; labels and leaves not yet grown take no presses.
std::optional<TreeHit> hitTest(const TreeMoment& moment, const TreePanZoom& panZoom, QPointF viewPoint);

// The grown labels at least partly inside the view, in reading order: top first, then left to right.
std::vector<LabelTarget> labelTargets(const TreeMoment& moment, const TreePanZoom& panZoom);

} // namespace TreeRenderer

} // namespace wrenfal
