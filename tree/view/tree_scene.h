#pragma once

// What the tree view shows for one set of inputs and one size (the layout, the tree it grows from and the
// growth's timing, the label texts set once), and any moment of it.

#include "paper/wrapped_text.h"
#include "tree/growth_schedule.h"
#include "tree/tree_growth.h"
#include "tree/tree_layout.h"
#include "tree/view/tree_box_index.h"

#include <QSizeF>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace wrenfal {

// Label texts by (title, size, wrap width, underlined), kept only for the labels of the latest scene.
class LabelTextCache {
public:
    std::shared_ptr<const WrappedText> text(const std::string& title, double fontSize, double wrapWidth,
                                            bool underlined);
    // Forgets every text not asked for since the last call.
    void keepOnlyRecent();

private:
    using Key = std::tuple<std::string, double, double, bool>;
    std::map<Key, std::shared_ptr<const WrappedText>> texts_;
    std::map<Key, std::shared_ptr<const WrappedText>> recent_;
};

// One label's text, plain and (for highlighted nodes, and whichever the pointer is over) underlined. A label
// too small to read at the whole tree's scale is not set: the view sets it once zoomed in far enough.
struct TreeLabel {
    std::shared_ptr<const WrappedText> text;       // null while too small to draw
    std::shared_ptr<const WrappedText> underlined; // null unless the node is highlighted
};

// Labels drawn smaller than this many device pixels are neither set nor drawn; branch and leaf still are.
inline constexpr double smallestDrawnLabel = 1.5;

// Label texts the view set for labels the scene left unset, by node index.
using ZoomedLabelTexts = std::unordered_map<std::size_t, std::shared_ptr<const WrappedText>>;

struct TreeSceneInputs {
    std::shared_ptr<const std::vector<TreeNode>> nodes; // held by the scene's layout, not copied
    std::string parentID;
    std::optional<std::string> highlightedConversation;
    QSizeF size;                        // points
    const TreeGrowth* growth = nullptr; // the growth to play, or null
};

struct TreeScene {
    QSizeF size;
    TreeLayoutResult layout;
    std::optional<TreeLayoutResult> previous; // the tree a partial growth starts from
    TreeMorphPairs toPrevious;                // with `previous`: where each node and stem stood in it
    std::optional<TreeGrowthSchedule> schedule;
    bool wholeGrowth = false;
    std::optional<TreeGrowth::Clock::time_point> growthStartedAt; // of the growth it plays, if any
    std::vector<TreeLabel> labels;                                // one per node of `layout`, in its order
    // Per node of `layout` while a growth plays: its start, looked up once instead of every frame.
    std::vector<TreeGrowthSchedule::NodeStart> starts;
    // Per node of `layout`, in the tree group's points: everything drawn or pressed of it (branch, leaf,
    // leaf target, label, the growing label's rise), wherever the morph moves it.
    TreeBoxIndex reach;

    static TreeScene make(const TreeSceneInputs& inputs, const LabelTextMeasure& measure,
                          LabelTextCache& texts);

    // Some moment of it shows the sprout: an empty tree, or the first tree growing in over it.
    bool showsSprout() const { return layout.nodes.empty() || (previous && previous->nodes.empty()); }

    // Surfaces this narrow set compact labels narrower.
    bool narrowViewport() const { return size.width() <= 480; }
};

// The scene `elapsed` ms into its growth (or complete when it has none).
struct TreeMoment {
    const TreeScene* scene = nullptr;
    double elapsed = 0;
    // The layout moved back towards the previous tree, only while the morph plays.
    std::shared_ptr<const TreeLayoutResult> morph;
    double sproutOpacity = 0; // 0: no sprout

    static TreeMoment at(const TreeScene& scene, double elapsed);

    // The layout as drawn at this moment: the scene's own unless it morphs.
    const TreeLayoutResult& drawn() const { return morph ? *morph : scene->layout; }

    double stemProgress(const StemGeometry& stem) const;
    double branchProgress(const PlacedTreeNode& node) const;
    double leafProgress(const PlacedTreeNode& node) const;
    double labelProgress(const PlacedTreeNode& node) const;
    // The same for the node at `index` of the drawn layout.
    double branchProgress(std::size_t index) const;
    double leafProgress(std::size_t index) const;
    double labelProgress(std::size_t index) const;
};

// The sprout shows on an empty tree, and fades as the first tree grows in over it.
inline constexpr double sproutSide = 128;
inline constexpr double sproutFadeInMs = 280;

} // namespace wrenfal
