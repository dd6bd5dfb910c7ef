/*
 * Turns one set of inputs into a scene, then reads any moment of it. The scene holds what stays
 * fixed over time: the layout, the earlier tree of a partial growth, the label texts and the boxes
 * searched by drawing and hit testing. A moment adds only what depends on elapsed time and points
 * back to its scene, so the scene must outlive it and stay in place.
 */
#include "tree/view/tree_scene.h"

#include "tree/view/label_measure.h"
#include "tree/view/tree_renderer.h"

#include <QString>
#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace wrenfal {

std::shared_ptr<const WrappedText> LabelTextCache::text(const std::string& title, double fontSize,
                                                        double wrapWidth, bool underlined) {
    Key key{title, fontSize, wrapWidth, underlined};
    if (const auto found = recent_.find(key); found != recent_.end()) {
        return found->second;
    }
    std::shared_ptr<const WrappedText> text;
    if (const auto found = texts_.find(key); found != texts_.end()) {
        text = found->second;
    } else {
        text = std::make_shared<const WrappedText>(
            labelText(QString::fromStdString(title), fontSize, wrapWidth, underlined));
    }
    // Also done for a text found in texts_: being entered here is what carries it through the next
    // keepOnlyRecent.
    recent_.emplace(std::move(key), text);
    return text;
}

void LabelTextCache::keepOnlyRecent() {
    texts_ = std::move(recent_);
    recent_.clear();
}

TreeScene TreeScene::make(const TreeSceneInputs& inputs, const LabelTextMeasure& measure,
                          LabelTextCache& texts) {
    TreeScene scene;
    scene.size = inputs.size;
    const auto compute = [&](std::shared_ptr<const std::vector<TreeNode>> nodes) {
        return ThoughtTreeLayout::compute(std::move(nodes), inputs.size.width(), inputs.size.height(),
                                          inputs.parentID, inputs.highlightedConversation, measure);
    };
    scene.layout = compute(inputs.nodes);
    if (inputs.growth != nullptr) {
        scene.wholeGrowth = inputs.growth->isWhole;
        scene.growthStartedAt = inputs.growth->startedAt;
        if (!inputs.growth->isWhole) {
            scene.previous = compute(inputs.growth->previousNodes.shared());
            scene.toPrevious = TreeMorphPairs(scene.layout, *scene.previous);
        }
        scene.schedule.emplace(scene.layout, *inputs.growth);
        // Filled in the order of the layout's nodes, since the progress methods taking an index
        // look starts up by it.
        scene.starts.reserve(scene.layout.nodes.size());
        for (const PlacedTreeNode& placed : scene.layout.nodes) {
            scene.starts.push_back(scene.schedule->start(placed));
        }
    }
    scene.labels.reserve(scene.layout.nodes.size());
    for (const PlacedTreeNode& placed : scene.layout.nodes) {
        const LabelStyle style = labelStyle(placed.topic, scene.layout.compact, scene.narrowViewport());
        // Size 12 at fit 0.1 gives 1.2, below 1.5, so the label stays unset. The empty entry keeps
        // labels aligned with the nodes, and labelsToSet can pick it up once zoomed in.
        if (style.fontSize * scene.layout.fit < smallestDrawnLabel) {
            scene.labels.emplace_back();
            continue;
        }
        scene.labels.push_back({texts.text(placed.node->title, style.fontSize, style.wrapWidth, false),
                                placed.isHighlighted
                                    ? texts.text(placed.node->title, style.fontSize, style.wrapWidth, true)
                                    : nullptr});
    }
    // Needs previous already filled in, so that each box also covers where a morphing node came
    // from.
    scene.reach = TreeBoxIndex(TreeRenderer::reachBoxes(scene.layout, scene.previous));
    // Must follow the label loop: called earlier, it would drop older texts this scene could still
    // reuse.
    texts.keepOnlyRecent();
    return scene;
}

TreeMoment TreeMoment::at(const TreeScene& scene, double elapsed) {
    TreeMoment moment;
    moment.scene = &scene;
    // Without a schedule the moment counts as finished; with one, a time before the start is held
    // at 0.
    moment.elapsed = scene.schedule ? std::max(elapsed, 0.0) : std::numeric_limits<double>::infinity();
    const double morph = scene.schedule ? scene.schedule->morphProgress(moment.elapsed) : 1;
    // An empty previous tree has no positions to morph from; the sprout fades out instead, below.
    if (scene.previous && morph < 1 && !scene.previous->nodes.empty()) {
        moment.morph = std::make_shared<const TreeLayoutResult>(
            scene.layout.morphed(*scene.previous, morph, scene.toPrevious));
    }
    if (scene.layout.nodes.empty()) {
        // An empty tree reached by a whole growth fades its sprout in: 70 ms of 280 gives 0.25.
        // Otherwise it shows fully at once.
        moment.sproutOpacity =
            scene.schedule && scene.wholeGrowth ? std::min(moment.elapsed / sproutFadeInMs, 1.0) : 1;
    } else if (scene.previous && scene.previous->nodes.empty() && morph < 1) {
        moment.sproutOpacity = 1 - morph;
    }
    return moment;
}

double TreeMoment::stemProgress(const StemGeometry& stem) const {
    return scene->schedule ? scene->schedule->stemProgress(stem.parentID, elapsed) : 1;
}

double TreeMoment::branchProgress(const PlacedTreeNode& node) const {
    return scene->schedule ? scene->schedule->branchProgress(node, elapsed) : 1;
}

double TreeMoment::leafProgress(const PlacedTreeNode& node) const {
    return scene->schedule ? scene->schedule->leafProgress(node, elapsed) : 1;
}

double TreeMoment::labelProgress(const PlacedTreeNode& node) const {
    return scene->schedule ? scene->schedule->labelProgress(node, elapsed) : 1;
}

// The index is used only under a schedule, because starts is empty without one.
double TreeMoment::branchProgress(std::size_t index) const {
    return scene->schedule ? scene->schedule->branchProgress(scene->starts[index], elapsed) : 1;
}

double TreeMoment::leafProgress(std::size_t index) const {
    return scene->schedule ? scene->schedule->leafProgress(scene->starts[index], elapsed) : 1;
}

double TreeMoment::labelProgress(std::size_t index) const {
    return scene->schedule ? scene->schedule->labelProgress(scene->starts[index], elapsed) : 1;
}

} // namespace wrenfal
