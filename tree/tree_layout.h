#pragma once

// The thought tree as a drawable plant: a label box, a fork and a tip for every visible node, and a stem
// for parents carrying three or more leaves. Layout units are points divided by `fit`; y grows downward
// and the tree grows up from the bottom centre.

#include "library/garden.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace wrenfal {

struct LabelSize {
    double width = 0;
    double height = 0;
    bool operator==(const LabelSize&) const = default;
};

// How one node's label is set; the view draws the title with exactly these values.
struct LabelStyle {
    double fontSize = 0;
    double wrapWidth = 0;
    double horizontalPadding = 0; // on each side
    double verticalPadding = 0;   // on each side
    bool operator==(const LabelStyle&) const = default;
};

LabelStyle labelStyle(const TreeNode& node, bool compact, bool narrowViewport);
// The same for a topic's label (`topic`) or an insight's.
LabelStyle labelStyle(bool topic, bool compact, bool narrowViewport);

// The typeset size of a title in the label font at `fontSize`, wrapped within `wrapWidth` with unbounded
// height, each dimension rounded up to a whole number.
using LabelTextMeasure =
    std::function<LabelSize(const std::string& title, double fontSize, double wrapWidth)>;

// The label box of one node: its text and the padding around it.
LabelSize measureLabel(const TreeNode& node, bool compact, bool narrowViewport,
                       const LabelTextMeasure& measure);

// Remembers what a measuring function answered for (title, size, wrap width): measurements are pure, so
// a recompute of the same tree typesets nothing again.
class LabelMeasureCache {
public:
    explicit LabelMeasureCache(LabelTextMeasure measure);

    LabelSize operator()(const std::string& title, double fontSize, double wrapWidth);
    std::size_t size() const { return sizes_.size(); }
    // Forgets every size once more than `entries` are kept: a large tree's are not held while idle.
    void keepAtMost(std::size_t entries);

private:
    struct Key {
        std::string title;
        double fontSize = 0;
        double wrapWidth = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    LabelTextMeasure measure_;
    std::unordered_map<Key, LabelSize, KeyHash> sizes_;
};

// `node` points into the list its layout was made from, which the layout holds (`TreeLayoutResult::source`);
// equal placed nodes place equal nodes. What drawing asks of every node in view is kept here too, so a
// frame reads the placed nodes in order and looks into the nodes only for the labels it draws.
struct PlacedTreeNode {
    const TreeNode* node = nullptr;
    double centerX = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    double parentX = 0;
    double forkY = 0;
    double tipY = 0;      // 14 below the label box
    double direction = 1; // −1 when the branch leans left
    int depthLevel = 0;   // 1 for children of the root
    bool hasSharedStem = false;
    bool isHighlighted = false;
    bool isDimmed = false;
    bool topic = false; // the node's own: it sets the label's style
    bool operator==(const PlacedTreeNode& other) const;
};

struct StemGeometry {
    std::string parentID;
    double x = 0;
    double fromY = 0; // the owner's label top
    double toY = 0;   // the fork of its last child pair
    int depthLevel = 0;
    bool operator==(const StemGeometry&) const = default;
};

struct TreeLayoutResult;

// Where each node and stem of a layout stood in an older one, looked up once for every frame of a morph
// between the two: by index, so a frame neither hashes ids nor reads the nodes.
struct TreeMorphPairs {
    static constexpr std::uint32_t none = UINT32_MAX;
    std::vector<std::uint32_t> nodes;      // per node, the old node of its id
    std::vector<std::uint32_t> stems;      // per stem, the old stem of its owner
    std::vector<std::uint32_t> stemOwners; // per stem, its owner's old node

    TreeMorphPairs() = default;
    TreeMorphPairs(const TreeLayoutResult& layout, const TreeLayoutResult& from);
    bool operator==(const TreeMorphPairs&) const = default;
};

struct TreeLayoutResult {
    double fit = 1;
    double viewWidth = 1;
    double viewHeight = 1;
    bool compact = false;
    int maxDepth = 0;
    std::vector<StemGeometry> stems;
    std::vector<PlacedTreeNode> nodes;
    bool matchedHighlight = false;
    // The nodes placed, held once for every copy and morph of this layout.
    std::shared_ptr<const std::vector<TreeNode>> source;

    static TreeLayoutResult empty() { return {}; }

    // This layout moved back towards `from` by 1 − progress; lengths are interpolated in points.
    TreeLayoutResult morphed(const TreeLayoutResult& from, double progress) const;
    // The same with the pairs of this layout and `from` looked up before.
    TreeLayoutResult morphed(const TreeLayoutResult& from, double progress,
                             const TreeMorphPairs& pairs) const;

    // Compares what is placed, not where the nodes are held.
    bool operator==(const TreeLayoutResult& other) const;
};

namespace ThoughtTreeLayout {

// `parentID` stands for the tree's root; the surface is in points. The layout holds `nodes` and points
// into them.
TreeLayoutResult compute(std::shared_ptr<const std::vector<TreeNode>> nodes, double surfaceWidth,
                         double surfaceHeight, const std::string& parentID,
                         const std::optional<std::string>& highlightedConversation,
                         const LabelTextMeasure& measure);
// The same for a list not held shared: the layout holds a copy of it.
TreeLayoutResult compute(const std::vector<TreeNode>& nodes, double surfaceWidth, double surfaceHeight,
                         const std::string& parentID,
                         const std::optional<std::string>& highlightedConversation,
                         const LabelTextMeasure& measure);

} // namespace ThoughtTreeLayout

} // namespace wrenfal
