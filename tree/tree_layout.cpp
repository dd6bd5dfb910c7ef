/*
 * Lays out a tree of titled nodes growing upwards from a root at the bottom centre of a surface,
 * and blends one layout into another. `compute` lets a `Builder` link the nodes by parent id,
 * choose which parents get a stem, measure from the leaves to the root and then place from the
 * root outwards; each stage reads what the one before it wrote. Coordinates are in units that
 * `fit` scales to the surface, with y growing downwards. Placed nodes point into the node list,
 * which the result holds on to. `morphed` pairs two layouts by id and moves the shared parts
 * between them.
 */
#include "tree/tree_layout.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace wrenfal {

LabelStyle labelStyle(bool topic, bool compact, bool narrowViewport) {
    const double size = topic ? 15 : 18;
    // The wrap width follows the font size: 8 * 18 = 144 for an ordinary label that is not
    // compact, 3.4 * 15 = 51 for a compact topic on a narrow viewport.
    const double wrap = compact ? (narrowViewport ? 3.4 : 4.4) * size : 8 * size;
    return {size, wrap, compact ? 2.0 : 5.0, topic ? 10.0 : 6.0};
}

LabelStyle labelStyle(const TreeNode& node, bool compact, bool narrowViewport) {
    return labelStyle(node.topic, compact, narrowViewport);
}

LabelSize measureLabel(const TreeNode& node, bool compact, bool narrowViewport,
                       const LabelTextMeasure& measure) {
    const LabelStyle style = labelStyle(node, compact, narrowViewport);
    const LabelSize text = measure(node.title, style.fontSize, style.wrapWidth);
    // The wrap width limits the text alone; the padding comes on top of it, on both sides.
    return {text.width + 2 * style.horizontalPadding, text.height + 2 * style.verticalPadding};
}

LabelMeasureCache::LabelMeasureCache(LabelTextMeasure measure)
    : measure_(std::move(measure)) {}

std::size_t LabelMeasureCache::KeyHash::operator()(const Key& key) const {
    std::size_t hash = std::hash<std::string>{}(key.title);
    // Multiplying before mixing in the next value makes the order of the two numbers count, so
    // swapping them normally gives another hash.
    for (const double value : {key.fontSize, key.wrapWidth})
        hash = hash * 1000003u ^ std::hash<double>{}(value);
    return hash;
}

// Drops everything rather than some entries once the limit is passed; exactly `entries` of them
// are kept. Later lookups simply measure again.
void LabelMeasureCache::keepAtMost(std::size_t entries) {
    if (sizes_.size() > entries)
        sizes_ = {};
}

bool PlacedTreeNode::operator==(const PlacedTreeNode& other) const {
    // Nodes from different lists are equal when their contents are, so laying out an equal copy of
    // the tree gives an equal result. The pointer check spares the comparison for a shared list.
    const bool sameNode =
        node == other.node || (node != nullptr && other.node != nullptr && *node == *other.node);
    return sameNode && centerX == other.centerX && top == other.top && width == other.width &&
           height == other.height && parentX == other.parentX && forkY == other.forkY && tipY == other.tipY &&
           direction == other.direction && depthLevel == other.depthLevel &&
           hasSharedStem == other.hasSharedStem && isHighlighted == other.isHighlighted &&
           isDimmed == other.isDimmed && topic == other.topic;
}

bool TreeLayoutResult::operator==(const TreeLayoutResult& other) const {
    // `source` takes no part, since the placed nodes are already compared by content.
    return fit == other.fit && viewWidth == other.viewWidth && viewHeight == other.viewHeight &&
           compact == other.compact && maxDepth == other.maxDepth && stems == other.stems &&
           nodes == other.nodes && matchedHighlight == other.matchedHighlight;
}

LabelSize LabelMeasureCache::operator()(const std::string& title, double fontSize, double wrapWidth) {
    Key key{title, fontSize, wrapWidth};
    if (const auto found = sizes_.find(key); found != sizes_.end())
        return found->second;
    const LabelSize size = measure_(title, fontSize, wrapWidth);
    sizes_.emplace(std::move(key), size);
    // Returned by value, so emptying the cache later does not affect a size already handed out.
    return size;
}

namespace {

constexpr double branchGap = 14;   // between siblings side by side, and from a label to its tip
constexpr double levelRise = 86;   // from a label's top to its children's label bottoms
constexpr double stemRowRise = 80; // from a stem fork to its children's label bottoms
constexpr double stemMargin = 40;  // a stem owner is this much wider than two of its children
// Taken off the width and the height once each, not per side.
constexpr double surfaceMargin = 12;
// A smaller surface is fitted as if it had this size, which leaves 16 - 12 = 4 to fit into.
constexpr double smallestSurface = 16;

// One attached node, or the root (no node). Children are indices into the item list.
struct LayoutItem {
    const TreeNode* node = nullptr;
    std::vector<std::size_t> children;
    bool usesStem = false;
    // First the label's own width, then widened in `measure` to hold the children. A placed node
    // reports this widened value.
    double width = 0;
    double height = 0;
    // Height of the whole subtree, from the bottom of this label to the top of its highest
    // descendant.
    double depth = 0;
    // Height of one pair of children on a stem; set only for items that use a stem.
    double row = 0;
    // Children's widths and the gaps between them; set only for parents without a stem. It may be
    // smaller than `width` when the label is the wider one.
    double span = 0;
};

// Where an item goes: its centre and label bottom, and the point on the parent, `px` and `fork`,
// where its branch leaves.
struct Placement {
    std::size_t item = 0;
    double cx = 0;
    double bottom = 0;
    double px = 0;
    double fork = 0;
    int depthLevel = 0;
    bool onStem = false;
};

// Carries one layout through its stages: construct, `markStems`, `measure` once or twice, then
// `place`, which moves the result out and so can run only once. It keeps references to the parent
// id and the highlight and pointers into the node list, so all three must outlive it.
class Builder {
public:
    Builder(const std::vector<TreeNode>& nodes, const std::string& parentID,
            const std::optional<std::string>& highlight)
        : parentID_(parentID)
        , highlight_(highlight) {
        items_.reserve(nodes.size() + 1);
        items_.emplace_back();
        std::unordered_map<std::string_view, std::size_t> registered;
        registered.reserve(nodes.size() + 1);
        // The root takes index 0 under `parentID`, so nodes naming that id as their parent attach
        // to it like to any other item.
        registered.emplace(parentID, 0);
        // Item of each input node, or none when skipped. With a repeated id the first node keeps the item
        // and the later ones are left out, so every item is attached at most once.
        std::vector<std::optional<std::size_t>> itemOf(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const TreeNode& node = nodes[i];
            // A pruned node is never registered, so its children find no parent and drop out with
            // it.
            if (node.isPruned() || node.id == parentID)
                continue;
            if (registered.emplace(node.id, items_.size()).second) {
                itemOf[i] = items_.size();
                items_.emplace_back().node = &node;
            }
        }
        // A second pass, because a parent may come later in the list than its child. Children keep
        // the order of the input.
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (!itemOf[i])
                continue;
            // A node whose parent is not registered stays detached, and so do nodes that name each
            // other as parents: they remain in `items_`, but the walk from the root does not reach
            // them and they are neither measured nor placed.
            if (const auto parent = registered.find(nodes[i].parent); parent != registered.end())
                items_[parent->second].children.push_back(*itemOf[i]);
        }
        // Each item has one parent at most and the root none, so the walk from the root meets no cycle.
        std::vector<std::size_t> stack{0};
        while (!stack.empty()) {
            const std::size_t index = stack.back();
            stack.pop_back();
            preorder_.push_back(index);
            const std::vector<std::size_t>& children = items_[index].children;
            // Pushed in reverse so that the first child is popped first, followed by its whole
            // subtree before the second child.
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }

    bool hasChildren() const { return !items_.front().children.empty(); }

    // Must run before `measure` and `place`, which both branch on `usesStem`. A parent gets a stem
    // when it has three or more children and none of them has children: three leaves share a stem,
    // but if one of them has a child, all three stand side by side.
    void markStems() {
        for (const std::size_t index : preorder_) {
            LayoutItem& item = items_[index];
            item.usesStem =
                item.children.size() > 2 &&
                std::none_of(item.children.begin(), item.children.end(),
                             [this](std::size_t child) { return !items_[child].children.empty(); });
            // Looks only at nodes reached from the root, so a conversation whose node is pruned or
            // detached does not count as matched. Topics never match.
            if (highlight_ && item.node != nullptr && !item.node->topic &&
                item.node->conversation == *highlight_)
                result_.matchedHighlight = true;
        }
    }

    // Children before parents: the reverse of the pre-order. With `widerThan`, stops as soon as the
    // root is known to come out wider than that, and says so: the items are then measured only in part.
    bool measure(bool compact, bool narrowViewport, const LabelTextMeasure& measureText,
                 std::optional<double> widerThan = std::nullopt) {
        // The root's width can only grow as its children are measured: from their widths so far.
        const LayoutItem& root = items_.front();
        // Needs a root with children: with none, the unsigned subtraction would wrap round.
        // `compute` checks `hasChildren` first.
        const double gaps = static_cast<double>(root.children.size() - 1) * branchGap;
        double measuredWidths = 0;
        double widestMeasured = 0;
        std::vector<bool> topLevel(items_.size(), false);
        for (const std::size_t child : root.children)
            topLevel[child] = true;
        // Called once for each item as its width becomes final, and adds up those directly under
        // the root. All gaps are counted from the start: with a limit of 488 and three children of
        // 200, 200 and 100, the second gives 428 and the third 528, which stops the measuring.
        const auto rootIsWider = [&](std::size_t index) {
            if (!widerThan || !topLevel[index])
                return false;
            measuredWidths += items_[index].width;
            widestMeasured = std::max(widestMeasured, items_[index].width);
            // A lower bound on the root's final width, because further children can only raise the
            // sum or the maximum.
            const double atLeast = root.usesStem ? stemMargin + 2 * widestMeasured : measuredWidths + gaps;
            return atLeast > *widerThan;
        };
        // Going backwards through the pre-order means the children's final sizes are ready when
        // their parent sums them up.
        for (auto index = preorder_.rbegin(); index != preorder_.rend(); ++index) {
            LayoutItem& item = items_[*index];
            const LabelSize box = item.node != nullptr
                                      ? measureLabel(*item.node, compact, narrowViewport, measureText)
                                      : LabelSize{};
            // Plain assignment, so a second, compact measurement replaces whatever an earlier one
            // that stopped halfway left here.
            item.width = box.width;
            item.height = box.height;
            if (item.children.empty()) {
                item.depth = item.height;
                if (rootIsWider(*index))
                    return true;
                continue;
            }
            double widest = 0, tallest = 0, deepest = 0, widths = 0;
            for (const std::size_t child : item.children) {
                const LayoutItem& c = items_[child];
                widest = std::max(widest, c.width);
                tallest = std::max(tallest, c.height);
                deepest = std::max(deepest, c.depth);
                widths += c.width;
            }
            const auto n = static_cast<double>(item.children.size());
            if (item.usesStem) {
                // Room for two children side by side with the stem between them: with a widest
                // child of 60 this is 40 + 120 = 160.
                item.width = std::max(item.width, stemMargin + 2 * widest);
                item.row = stemRowRise + tallest;
                // Two children to a row, rounded up: five children take (5 + 1) / 2 = 3 rows. With
                // a row of 110 and a label 20 high the depth is 350.
                item.depth = static_cast<double>((item.children.size() + 1) / 2) * item.row + item.height;
            } else {
                // Children of 50, 70 and 30 span 150 + 2 * 14 = 178; a wider label keeps its own
                // width.
                item.span = widths + (n - 1) * branchGap;
                item.width = std::max(item.width, item.span);
                item.depth = item.height + levelRise + deepest;
            }
            if (rootIsWider(*index))
                return true;
        }
        // The root is not marked as top level, so its exact width is tested here. Without a limit
        // the answer is false.
        return widerThan && root.width > *widerThan;
    }

    const LayoutItem& root() const { return items_.front(); }

    // Walks from the root with a stack, so nodes enter the result parent first and siblings from
    // left to right. The spreads stretch the distances between labels, never the labels
    // themselves.
    TreeLayoutResult place(Placement start, double fit, double spreadH, double spreadV) {
        result_.fit = fit;
        // Every item but the root is placed: the list is made at its size, with no room to spare.
        result_.nodes.reserve(items_.size() - 1);
        std::vector<Placement> stack{start};
        while (!stack.empty()) {
            // A copy, because the entry is popped before its values are used.
            const Placement at = stack.back();
            stack.pop_back();
            const LayoutItem& item = items_[at.item];
            appendNode(item, at);
            const double top = at.bottom - item.height;
            const std::size_t n = item.children.size();
            if (item.usesStem) {
                // Stem children are leaves: placing them here keeps every node before the stem's entry.
                double fork = top;
                for (std::size_t i = 0; i < n; ++i) {
                    // Integer division puts children 0 and 1 on row 0, which forks at the label's
                    // top, and children 2 and 3 one row higher. After the loop `fork` holds the
                    // highest fork, where the stem ends.
                    fork = top - static_cast<double>(i / 2) * item.row * spreadV;
                    // The last of an odd number stands straight above the stem; the others
                    // alternate left and right. With an item width of 160 the side is 50, so
                    // children 60 wide reach from 20 to 80 on either side, just within the width
                    // before spreading.
                    const double side = i + 1 == n && n % 2 == 1 ? 0 : item.width * 0.25 + 10;
                    const double offset = i % 2 == 1 ? side : -side;
                    appendNode(items_[item.children[i]],
                               {item.children[i], at.cx + offset * spreadH, fork - stemRowRise * spreadV,
                                at.cx, fork, at.depthLevel + 1, true});
                }
                result_.stems.push_back(
                    {item.node != nullptr ? item.node->id : parentID_, at.cx, top, fork, at.depthLevel + 1});
            } else if (n > 0) {
                std::vector<Placement> children;
                children.reserve(n);
                // `x` is the left edge of the next child, starting so that the row is centred on
                // its parent. With a spread of 1, a centre of 200 and children of 50 and 70, it
                // starts at 133; the centres fall at 158 and 232 and the row ends at 267.
                double x = at.cx - 0.5 * item.span * spreadH;
                for (const std::size_t child : item.children) {
                    const double width = items_[child].width;
                    children.push_back({child, x + width * spreadH * 0.5, top - levelRise * spreadV, at.cx,
                                        top, at.depthLevel + 1, false});
                    x += (width + branchGap) * spreadH;
                }
                // Reversed for the same reason as in the constructor: the first child must be
                // popped first.
                stack.insert(stack.end(), children.rbegin(), children.rend());
            }
        }
        return std::move(result_);
    }

    TreeLayoutResult& result() { return result_; }

private:
    void appendNode(const LayoutItem& item, const Placement& at) {
        // The root has no label of its own, so it is not in the result's nodes, although a stem
        // may belong to it.
        if (item.node == nullptr)
            return;
        const TreeNode& node = *item.node;
        // The branch tip ends `branchGap` below the label. The direction is -1 when the parent
        // lies to the right, and 1 when it lies to the left or straight below.
        PlacedTreeNode placed{&node,
                              at.cx,
                              at.bottom - item.height,
                              item.width,
                              item.height,
                              at.px,
                              at.fork,
                              at.bottom + branchGap,
                              at.px > at.cx ? -1.0 : 1.0,
                              at.depthLevel,
                              at.onStem,
                              false,
                              false,
                              node.topic};
        // With a highlight set, everything else is dimmed, topics included, even if no node
        // matches. Without one, both flags stay false.
        if (highlight_) {
            placed.isHighlighted = !node.topic && node.conversation == *highlight_;
            placed.isDimmed = !placed.isHighlighted;
        }
        result_.maxDepth = std::max(result_.maxDepth, at.depthLevel);
        result_.nodes.push_back(std::move(placed));
    }

    const std::string& parentID_;
    const std::optional<std::string>& highlight_;
    // Index 0 is the root; the indices in `children` and `preorder_` refer to this list.
    std::vector<LayoutItem> items_;
    // Items reachable from the root, parents before children. Read backwards, it gives children
    // before parents.
    std::vector<std::size_t> preorder_;
    TreeLayoutResult result_;
};

} // namespace

TreeLayoutResult ThoughtTreeLayout::compute(const std::vector<TreeNode>& nodes, double surfaceWidth,
                                            double surfaceHeight, const std::string& parentID,
                                            const std::optional<std::string>& highlightedConversation,
                                            const LabelTextMeasure& measure) {
    // Copies the nodes into a shared list, so the result's node pointers do not depend on the
    // caller's vector.
    return compute(std::make_shared<const std::vector<TreeNode>>(nodes), surfaceWidth, surfaceHeight,
                   parentID, highlightedConversation, measure);
}

TreeLayoutResult ThoughtTreeLayout::compute(std::shared_ptr<const std::vector<TreeNode>> nodes,
                                            double surfaceWidth, double surfaceHeight,
                                            const std::string& parentID,
                                            const std::optional<std::string>& highlightedConversation,
                                            const LabelTextMeasure& measure) {
    // Also refuses a size that is not a number.
    if (!(surfaceWidth > 0) || !(surfaceHeight > 0) || nodes == nullptr)
        return TreeLayoutResult::empty();

    Builder builder(*nodes, parentID, highlightedConversation);
    if (!builder.hasChildren()) {
        // Nothing is attached to the root, so only the view size is set and there is nothing to
        // scale.
        TreeLayoutResult result;
        result.viewWidth = surfaceWidth;
        result.viewHeight = surfaceHeight;
        return result;
    }

    builder.markStems();
    const bool narrowViewport = surfaceWidth <= 480;
    // A tree already too wide after some of its labels is measured again compact at once: the rest of
    // the first measurement could not change that.
    const bool compact = builder.measure(false, narrowViewport, measure, 1.22 * surfaceWidth);
    if (compact)
        builder.measure(true, narrowViewport, measure);

    // The width is clamped like the height, so a surface narrower than the margins still gets a positive fit.
    const double availableWidth = std::max(surfaceWidth, smallestSurface) - surfaceMargin;
    const double fittedHeight = std::max(surfaceHeight, smallestSurface);
    const double availableHeight = fittedHeight - surfaceMargin;
    // Read after the last measurement, since the compact pass changes both sizes.
    const double rootWidth = builder.root().width;
    const double depth = builder.root().depth;
    // Shrinks but never enlarges. A root 776 wide on a surface of 400 gets 388 / 776 = 0.5, unless
    // the height asks for less.
    const double fit =
        std::min({1.0, availableWidth / std::max(rootWidth, 1.0), availableHeight / std::max(depth, 1.0)});
    // Room still free after scaling goes into longer distances: a depth of 300 at a fit of 0.5
    // takes 150 of 600 available, a ratio of 4 held to 2.3. In that example the width is already
    // used up, so its spread is 1.
    const double spreadV = std::min(2.3, availableHeight / std::max(depth * fit, 1.0));
    // The test keeps a root narrower than 1 after scaling out of the divisor.
    const double spreadH = rootWidth * fit >= 1 ? std::min(1.6, availableWidth / (rootWidth * fit))
                                                : std::min(1.6, availableWidth);

    builder.result().compact = compact;
    builder.result().viewWidth = surfaceWidth / fit;
    // The view is the surface in layout units: 400 at a fit of 0.5 is 800 wide, with the root's
    // centre at 400.
    builder.result().viewHeight = surfaceHeight / fit;
    const double cx = surfaceWidth / (2 * fit);
    const double bottom = fittedHeight / fit;
    // Has to come before `place`, which moves the result out. The builder's pointers stay valid,
    // because the list itself does not move, only its ownership.
    builder.result().source = std::move(nodes);
    // The root is at depth 0, so its children get depth level 1.
    return builder.place({0, cx, bottom, cx, bottom, 0, false}, fit, spreadH, spreadV);
}

namespace {

// A length moved in points from the old layout's scale to the new one's, then back into morphed units.
struct Morph {
    double oldFit, newFit, fit, progress;

    double length(double from, double to) const {
        // With fits 1 and 0.5 and progress 0.5, `fit` is 0.75. A length going from 100 to 300
        // units goes from 100 to 150 points, is 125 halfway, and is returned as about 166.7 units,
        // which are again 125 points at 0.75.
        return (from * oldFit + (to * newFit - from * oldFit) * progress) / fit;
    }
};

} // namespace

// Looks the ids up once and keeps positions only, so one set of pairs can serve many frames. It is
// valid just for these two layouts, as its entries run parallel to the nodes and stems of `layout`
// and index into those of `from`.
TreeMorphPairs::TreeMorphPairs(const TreeLayoutResult& layout, const TreeLayoutResult& from) {
    std::unordered_map<std::string_view, std::uint32_t> oldStems;
    oldStems.reserve(from.stems.size());
    for (std::size_t i = 0; i < from.stems.size(); ++i)
        oldStems.emplace(from.stems[i].parentID, static_cast<std::uint32_t>(i));
    std::unordered_map<std::string_view, std::uint32_t> oldNodes;
    oldNodes.reserve(from.nodes.size());
    for (std::size_t i = 0; i < from.nodes.size(); ++i)
        oldNodes.emplace(from.nodes[i].node->id, static_cast<std::uint32_t>(i));
    const auto find = [](const auto& map, std::string_view id) {
        const auto found = map.find(id);
        return found != map.end() ? found->second : none;
    };
    nodes.reserve(layout.nodes.size());
    for (const PlacedTreeNode& node : layout.nodes)
        nodes.push_back(find(oldNodes, node.node->id));
    stems.reserve(layout.stems.size());
    stemOwners.reserve(layout.stems.size());
    for (const StemGeometry& stem : layout.stems) {
        stems.push_back(find(oldStems, stem.parentID));
        // Lets a new stem start from its owner's old label. A stem of the root finds no owner
        // here, because the root is never among the nodes.
        stemOwners.push_back(find(oldNodes, stem.parentID));
    }
}

TreeLayoutResult TreeLayoutResult::morphed(const TreeLayoutResult& from, double progress) const {
    if (progress >= 1 || from.nodes.empty())
        return *this;
    // Pairs the layouts anew on each call; a caller drawing many frames can build the pairs once
    // and use the other overload.
    return morphed(from, progress, TreeMorphPairs(*this, from));
}

TreeLayoutResult TreeLayoutResult::morphed(const TreeLayoutResult& from, double progress,
                                           const TreeMorphPairs& pairs) const {
    // With no old nodes there is nothing to move from, so the final layout is shown at once.
    if (progress >= 1 || from.nodes.empty())
        return *this;
    const Morph m{from.fit, fit, from.fit + (fit - from.fit) * progress, progress};

    // Starts from the new layout, so labels, depth levels and highlighting are the new ones from
    // the first frame; only the geometry is blended.
    TreeLayoutResult result = *this;
    result.fit = m.fit;
    result.viewWidth = m.length(from.viewWidth, viewWidth);
    result.viewHeight = m.length(from.viewHeight, viewHeight);

    for (std::size_t i = 0; i < result.stems.size(); ++i) {
        StemGeometry& stem = result.stems[i];
        StemGeometry old;
        if (const std::uint32_t found = pairs.stems[i]; found != TreeMorphPairs::none) {
            // This stem was there before, so both of its ends move from their old places.
            old = from.stems[found];
        } else if (const std::uint32_t owner = pairs.stemOwners[i]; owner != TreeMorphPairs::none) {
            old.x = from.nodes[owner].centerX;
            // The owner had no stem before: it starts with no length at the top of the owner's old
            // label and stretches from there.
            old.fromY = old.toY = from.nodes[owner].top;
        } else {
            // Where the new stem stands, in the old layout's units: it stays put on the surface.
            old.x = stem.x * fit / from.fit;
            old.fromY = old.toY = stem.fromY * fit / from.fit;
        }
        stem.x = m.length(old.x, stem.x);
        stem.fromY = m.length(old.fromY, stem.fromY);
        stem.toY = m.length(old.toY, stem.toY);
    }

    for (std::size_t i = 0; i < result.nodes.size(); ++i) {
        const std::uint32_t found = pairs.nodes[i];
        // A new node has no old place to come from and keeps the coordinates of the new layout.
        if (found == TreeMorphPairs::none)
            continue;
        PlacedTreeNode& node = result.nodes[i];
        const PlacedTreeNode& old = from.nodes[found];
        node.centerX = m.length(old.centerX, node.centerX);
        node.top = m.length(old.top, node.top);
        node.width = m.length(old.width, node.width);
        node.height = m.length(old.height, node.height);
        node.parentX = m.length(old.parentX, node.parentX);
        node.forkY = m.length(old.forkY, node.forkY);
        node.tipY = m.length(old.tipY, node.tipY);
        // A plain blend, since a direction has no scale to convert. A branch that changes sides
        // passes through 0 halfway.
        node.direction = old.direction + (node.direction - old.direction) * progress;
    }
    return result;
}

} // namespace wrenfal
