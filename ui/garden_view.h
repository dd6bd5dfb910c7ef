#pragma once

// The garden screen: the product name, the tree (or the reading view in its place while a conversation
// is selected), the branch name that returns to the whole tree, the date the garden began and the
// timeline. The one screen that binds the tree, the timeline and the reading view to the store.

#include "tree/tree_growth.h"
#include "tree/view/thought_tree_view.h"

#include <QRect>
#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wrenfal {

class FrameClock;
class PaperTextButton;
class PaperTextLabel;
class ReadingView;
class ReduceMotion;
class WrenfalStore;
class WrenfalTimelineView;

// Where the garden's parts go in an area `areaHeight` high, for a window `windowHeight` high.
struct GardenPlacement {
    QRectF title;
    QRect treeArea;
    QRect branch; // empty when the branch name is hidden
    QRect origin; // empty when there is no origin line
    QRect timeline;
};

class GardenView : public QWidget {
public:
    // `windowHeight` gives the window's content height; the view's own height stands in when it is absent.
    GardenView(WrenfalStore& store, FrameClock& clock, const ReduceMotion& reduceMotion,
               std::function<qreal()> windowHeight, QWidget* parent = nullptr);

    static QFont titleFont();
    GardenPlacement placement() const;

    // The reading view lies over the tree while a conversation is selected.
    ThoughtTreeView& treeView() const { return *tree_; }
    ReadingView& readingView() const { return *reading_; }
    PaperTextButton& branchButton() const { return *branch_; }
    PaperTextLabel& originLine() const { return *origin_; }
    WrenfalTimelineView& timeline() const { return *timeline_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal referenceHeight() const;
    void readStore();
    void readTree();
    void placeChildren();

    WrenfalStore& store_;
    std::function<qreal()> windowHeight_;
    ThoughtTreeView* tree_;
    ReadingView* reading_;
    PaperTextButton* branch_;
    PaperTextLabel* origin_;
    WrenfalTimelineView* timeline_;
    // What the tree view was last handed, told apart without copying the growth or comparing the nodes:
    // the held nodes themselves, and a growth by when it started (the store starts each one anew).
    struct TreeHandOff {
        std::shared_ptr<const std::vector<TreeNode>> nodes;
        std::string parentID;
        std::optional<std::string> highlighted;
        std::int64_t resetNonce = 0;
        std::optional<TreeGrowth::Clock::time_point> growthStartedAt;
        bool operator==(const TreeHandOff&) const = default;
    };
    std::optional<TreeHandOff> handedToTree_;
    // What the timeline was given of the store's growth, once the calls it lists have come.
    std::optional<TreeGrowth> timelineGrowth_;
};

} // namespace wrenfal
