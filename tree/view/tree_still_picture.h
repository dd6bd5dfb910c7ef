#pragma once

// The tree standing still, kept as one image of the view: drawn once, then shown again as it is while
// nothing it was drawn from changed, so a paint of a still tree (an expose, a tooltip, a neighbour's update)
// costs one image draw. Its key holds every argument of `TreeRenderer::draw` and is compared on every
// paint, so there is no invalidation to forget.

#include "tree/view/tree_renderer.h"
#include "tree/view/tree_scene.h"

#include <QImage>
#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace wrenfal {

class TreeStillPicture {
public:
    // Draws as `TreeRenderer::draw` does over the paper, which the still picture covers. `sceneSerial`
    // changes whenever the scene's contents do. A moving tree is drawn straight through the painter and the
    // image let go: it would be stale by the next frame.
    void draw(QPainter& painter, const TreeMoment& moment, const TreeViewState& view, const QImage& sprout,
              std::uint64_t sceneSerial, bool moving);
    void release();
    bool isHeld() const { return !image_.isNull(); }

private:
    struct Key {
        std::uint64_t sceneSerial = 0;
        double elapsed = 0;
        TreePanZoom panZoom;
        std::vector<UnderlinedLabel> underlined;
        qint64 sprout = 0;
        qreal devicePixelRatio = 1;
        bool operator==(const Key&) const = default;
    };

    std::optional<Key> key_;
    QImage image_;
};

} // namespace wrenfal
