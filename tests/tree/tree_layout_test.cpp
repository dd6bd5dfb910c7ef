/*
 * Checks the path from a list of nodes to a drawn tree: labels are measured, the subtrees are
 * sized and placed, the result is fitted to the surface, and one layout is morphed into another.
 * Fake typesetters give text sizes that can be worked out by hand, so the expected positions
 * follow from gaps and paddings alone. Layout coordinates have y growing downwards and become
 * points on the surface when multiplied by `fit`. A layout holds the node list that its placed
 * nodes point into, while the label cache sits in front of a typesetter and lives apart from the
 * layouts.
 */
#include "tree/tree_layout.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wrenfal {
namespace {

// Each topic gets a conversation of its own, "c-" plus its id, so it never shares one with an
// insight built with the default "c".
TreeNode topic(const std::string& id, const std::string& parent = "root",
               const std::string& title = "topic") {
    return TreeNode{id, title, parent, {}, "2024-01-01T00:00:00.000Z", "c-" + id, true, std::nullopt};
}

TreeNode insight(const std::string& id, const std::string& parent, const std::string& conversation = "c",
                 const std::string& title = "insight") {
    return TreeNode{id,           title, parent,      {parent}, "2024-01-01T00:00:00.000Z",
                    conversation, false, std::nullopt};
}

// A fake typesetter the tests control: every title sets 40 × 20, so boxes are 50 × 32 (insight) and
// 50 × 40 (topic).
LabelSize fixedSizeFakeMeasure(const std::string&, double, double) {
    return {40, 20};
}

// A fake typesetter whose text is 10 per character, wrapped at the given width, one font size high.
LabelSize wrappingFakeMeasure(const std::string& title, double fontSize, double wrapWidth) {
    return {std::min(10.0 * static_cast<double>(title.size()), wrapWidth), fontSize};
}

TreeLayoutResult layOut(const std::vector<TreeNode>& nodes, double width, double height,
                        const std::optional<std::string>& highlight = std::nullopt,
                        const LabelTextMeasure& measure = fixedSizeFakeMeasure) {
    return ThoughtTreeLayout::compute(nodes, width, height, "root", highlight, measure);
}

// The reference points into `result`, so the layout has to be kept in a variable for as long as
// the node is used.
const PlacedTreeNode& placed(const TreeLayoutResult& result, const std::string& id) {
    const auto found = std::find_if(result.nodes.begin(), result.nodes.end(),
                                    [&](const PlacedTreeNode& node) { return node.node->id == id; });
    EXPECT_NE(found, result.nodes.end()) << id;
    return *found;
}

std::vector<std::string> ids(const TreeLayoutResult& result) {
    std::vector<std::string> list;
    for (const PlacedTreeNode& node : result.nodes)
        list.push_back(node.node->id);
    return list;
}

TEST(TreeLabel, TakesTheTitlesTypesetSizeWithinTheWrapWidthPlusPadding) {
    struct Case {
        bool topic, compact, narrow;
        double fontSize, wrapWidth, width, height;
    };
    // The fake typesets every title exactly as wide as the wrap width and one font size high.
    const Case cases[] = {
        {false, false, false, 18, 144, 154, 30},  {false, false, true, 18, 144, 154, 30},
        {false, true, false, 18, 79.2, 83.2, 30}, {false, true, true, 18, 61.2, 65.2, 30},
        {true, false, false, 15, 120, 130, 35},   {true, true, false, 15, 66, 70, 35},
        {true, true, true, 15, 51, 55, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.topic) + std::to_string(c.compact) + std::to_string(c.narrow));
        const TreeNode node = c.topic ? topic("t") : insight("i", "root");
        double seenSize = 0, seenWrap = 0;
        const LabelSize box =
            measureLabel(node, c.compact, c.narrow, [&](const std::string& title, double s, double w) {
                EXPECT_EQ(title, node.title);
                seenSize = s;
                seenWrap = w;
                return LabelSize{w, s};
            });
        EXPECT_EQ(seenSize, c.fontSize);
        EXPECT_NEAR(seenWrap, c.wrapWidth, 1e-12);
        EXPECT_NEAR(box.width, c.width, 1e-12);
        EXPECT_EQ(box.height, c.height);
    }
}

TEST(TreeLayout, WithoutVisibleNodesOrSurfaceIsEmpty) {
    const std::vector<TreeNode> prunedOnly{[] {
        TreeNode node = topic("t");
        node.pruned = true;
        return node;
    }()};
    // A list holding only pruned nodes behaves like no list: nothing is placed, but the view still
    // takes the size of the surface at fit 1.
    for (const std::vector<TreeNode>& nodes : {std::vector<TreeNode>{}, prunedOnly}) {
        const TreeLayoutResult result = layOut(nodes, 300, 200);
        EXPECT_TRUE(result.nodes.empty());
        EXPECT_TRUE(result.stems.empty());
        EXPECT_EQ(result.fit, 1);
        EXPECT_EQ(result.viewWidth, 300);
        EXPECT_EQ(result.viewHeight, 200);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A zero, negative or NaN side gives the fixed empty layout instead, without the requested
    // size. NaN needs its own case because every ordered comparison with it is false.
    for (const auto& [width, height] : {std::pair{0.0, 200.0}, {300.0, -1.0}, {nan, 200.0}})
        EXPECT_EQ(layOut({topic("t")}, width, height), TreeLayoutResult::empty());
}

TEST(TreeLayout, ThreeAndFourLeavesHangOnAStemInPairs) {
    // p: 140 wide (40 + 2 × 50), rows of 112 (80 + 32); the root's depth 86 + 2 × 112 + 40 = 350, so on
    // 1000 × 1000 nothing shrinks and the gaps stretch 2.3 times up and 1.6 times across.
    struct Expected {
        std::string id;
        double centerX, top, forkY, direction;
    };
    // With a bottom gap of 86 stretched to 197.8, p's top is 1000 - 197.8 - 40 = 762.2. A row of
    // 112 stretches as a whole to 257.6, which puts the second fork at 504.6.
    const double pTop = 1000 - 86 * 2.3 - 40;
    const double secondRow = pTop - 112 * 2.3;
    struct Case {
        int leaves;
        std::vector<Expected> expected;
    };
    // Leaves sit a quarter of p's width plus 10 to either side of the stem: 140 / 4 + 10 = 45,
    // stretched to 72, so at 428 and 572. Only the gap of 80 stretches below a leaf, to 184, while
    // its height stays 32. An odd last leaf stands on the stem's own axis with direction 1.
    const Case cases[] = {
        {3,
         {{"a", 500 - 45 * 1.6, pTop - 184 - 32, pTop, -1},
          {"b", 500 + 45 * 1.6, pTop - 184 - 32, pTop, 1},
          {"c", 500, secondRow - 184 - 32, secondRow, 1}}},
        {4,
         {{"a", 500 - 45 * 1.6, pTop - 184 - 32, pTop, -1},
          {"b", 500 + 45 * 1.6, pTop - 184 - 32, pTop, 1},
          {"c", 500 - 45 * 1.6, secondRow - 184 - 32, secondRow, -1},
          {"d", 500 + 45 * 1.6, secondRow - 184 - 32, secondRow, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaves);
        std::vector<TreeNode> nodes{topic("p")};
        std::vector<std::string> order{"p"};
        for (const Expected& leaf : c.expected) {
            nodes.push_back(insight(leaf.id, "p"));
            order.push_back(leaf.id);
        }
        const TreeLayoutResult result = layOut(nodes, 1000, 1000);
        EXPECT_EQ(result.fit, 1);
        EXPECT_EQ(result.maxDepth, 2);
        EXPECT_EQ(ids(result), order);
        const PlacedTreeNode& p = placed(result, "p");
        EXPECT_EQ(p.centerX, 500);
        EXPECT_NEAR(p.top, pTop, 1e-9);
        // This is the width of the whole subtree, not of p's own label, which is 50 wide.
        EXPECT_EQ(p.width, 140);
        // A child of the root forks from the bottom edge of the view, since the root itself has no
        // label to start from.
        EXPECT_EQ(p.forkY, 1000);
        // The tip lies 14 below the label's lower edge, and this distance is not stretched with
        // the gaps.
        EXPECT_NEAR(p.tipY, pTop + 40 + 14, 1e-9);
        EXPECT_FALSE(p.hasSharedStem);
        for (const Expected& leaf : c.expected) {
            SCOPED_TRACE(leaf.id);
            const PlacedTreeNode& node = placed(result, leaf.id);
            EXPECT_NEAR(node.centerX, leaf.centerX, 1e-9);
            EXPECT_NEAR(node.top, leaf.top, 1e-9);
            EXPECT_NEAR(node.forkY, leaf.forkY, 1e-9);
            EXPECT_EQ(node.parentX, 500);
            EXPECT_EQ(node.direction, leaf.direction);
            EXPECT_EQ(node.depthLevel, 2);
            EXPECT_TRUE(node.hasSharedStem);
        }
        // One stem serves all the leaves. It runs from p's top up to the fork of the highest row
        // and carries the level of the leaves, not that of its owner.
        ASSERT_EQ(result.stems.size(), 1u);
        EXPECT_EQ(result.stems[0].parentID, "p");
        EXPECT_EQ(result.stems[0].x, 500);
        EXPECT_NEAR(result.stems[0].fromY, pTop, 1e-9);
        EXPECT_NEAR(result.stems[0].toY, secondRow, 1e-9);
        EXPECT_EQ(result.stems[0].depthLevel, 2);
    }
}

TEST(TreeLayout, ChildrenWithChildrenStandSideBySide) {
    // Three children would share a stem if all were leaves. The one insight under c is enough to
    // rule that out for its siblings too.
    const TreeLayoutResult result = layOut(
        {topic("p"), insight("a", "p"), insight("b", "p"), insight("c", "p"), insight("d", "c")}, 1000, 1000);
    EXPECT_TRUE(result.stems.empty());
    EXPECT_EQ(ids(result), (std::vector<std::string>{"p", "a", "b", "c", "d"}));
    // Three 50-wide children 14 apart, stretched 1.6 times; the middle one straight above p.
    EXPECT_NEAR(placed(result, "b").centerX - placed(result, "a").centerX, 64 * 1.6, 1e-9);
    EXPECT_NEAR(placed(result, "c").centerX - placed(result, "b").centerX, 64 * 1.6, 1e-9);
    EXPECT_EQ(placed(result, "b").centerX, 500);
    // Without a stem, the children fork directly at the top of their parent's label.
    EXPECT_EQ(placed(result, "a").forkY, placed(result, "p").top);
    EXPECT_EQ(placed(result, "d").depthLevel, 3);
    EXPECT_EQ(result.maxDepth, 3);
}

TEST(TreeLayout, AWideTreeIsMeasuredAgainCompactAndNarrowerOnANarrowSurface) {
    // Five topics of 30 characters, each carrying one insight, 154 wide each when not compact, and a
    // sixth without one (130): the root is 5 × 154 + 130 + 5 × 14 = 970 wide, over 1.22 × 795.
    std::vector<TreeNode> nodes;
    for (const std::string id : {"a", "b", "c", "d", "e"}) {
        nodes.push_back(topic(id, "root", std::string(30, 'x')));
        nodes.push_back(insight(id + "1", id, "c", std::string(30, 'y')));
    }
    nodes.push_back(topic("f", "root", std::string(30, 'x')));
    struct Case {
        double width;
        bool compact;
        double topicWidth, insightWidth;
    };
    // The limit is 1.22 × the width: 976 at 800 still holds the 970 wide root, 969.9 at 795 does
    // not. Narrow wrapping begins at 480 inclusive. The 300 wide titles fill every wrap width, so
    // a compact topic is 15 × 4.4 + 4 = 70 wide and a narrow one 15 × 3.4 + 4 = 55.
    const Case cases[] = {
        {800, false, 130, 154}, {795, true, 70, 83.2}, {481, true, 70, 83.2}, {480, true, 55, 65.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const TreeLayoutResult result = layOut(nodes, c.width, 2000, std::nullopt, wrappingFakeMeasure);
        EXPECT_EQ(result.compact, c.compact);
        // Topic f has no children, so its subtree width is exactly its label's width.
        EXPECT_NEAR(placed(result, "f").width, c.topicWidth, 1e-9);
        EXPECT_NEAR(placed(result, "a1").width, c.insightWidth, 1e-9);
    }
}

// Once the labels measured so far make the root wider than 1.22 × the surface, the rest are measured
// compact only: a big tree is not typeset twice over.
TEST(TreeLayout, AFarTooWideTreeStopsItsFirstMeasurementEarly) {
    std::vector<TreeNode> nodes;
    for (int t = 0; t < 20; ++t) {
        const std::string id = "t" + std::to_string(t);
        // The id at the end makes every title different, so each of the 40 labels is a separate
        // measurement.
        nodes.push_back(topic(id, "root", std::string(30, 'x') + id));
        nodes.push_back(insight(id + "i", id, "c", std::string(30, 'y') + id));
    }
    // Wrap width divided by font size gives 8 in normal mode and 4.4 in compact mode for topics
    // and insights alike, so one key counts both kinds of label.
    std::map<double, int> measuredAt;
    const TreeLayoutResult result =
        layOut(nodes, 800, 2000, std::nullopt, [&](const std::string& title, double size, double width) {
            ++measuredAt[width / size];
            return wrappingFakeMeasure(title, size, width);
        });
    EXPECT_TRUE(result.compact);
    EXPECT_EQ(measuredAt[4.4], 40) << "every label compact";
    // Each topic with its insight is 154 wide and the gap is 14. Five pairs make 826, six make
    // 994, which is over 1.22 × 800 = 976, so the limit is passed long before the 20 pairs are
    // through.
    EXPECT_LT(measuredAt[8], 20) << "the first measurement stopped once the tree was too wide";
    // Stopping early must not show in the outcome: the same nodes laid out with the plain
    // typesetter give an equal layout.
    EXPECT_EQ(result, layOut(nodes, 800, 2000, std::nullopt, wrappingFakeMeasure));
}

TEST(TreeLayout, FitsTheSurfaceAndStretchesTheGapsUpToTheirLimits) {
    // The stem tree of one topic and three leaves: 140 wide and 350 deep.
    const std::vector<TreeNode> nodes{topic("p"), insight("a", "p"), insight("b", "p"), insight("c", "p")};
    struct Case {
        double width, height, fit, spreadH, spreadV;
        double stemOffset = 45; // a quarter of p's width + 10
    };
    // Fitting leaves 12 of each side free, so 200 × 500 offers 188 × 488 to a tree of 140 × 350.
    // It fits, and the rest goes into the gaps: 188 / 140 across and 488 / 350 up. When one side
    // is too small, as in 138 / 140, the fit shrinks the tree, that direction keeps a stretch of
    // 1, and the other still stretches up to its limit.
    const Case cases[] = {
        {1000, 1000, 1, 1.6, 2.3},
        {200, 500, 1, 188.0 / 140, 488.0 / 350},
        {150, 1000, 138.0 / 140, 1, 2.3},
        {1000, 200, 188.0 / 350, 1.6, 1},
        // Below 16 high the fit takes 16, the view the height itself.
        {1000, 10, 4.0 / 350, 1.6, 1},
        // Narrower than the margins: the width is taken as 16 for fitting, so the fit stays positive.
        // Compact, p is 40 + 2 × 44 = 128 wide.
        {10, 1000, 4.0 / 128, 1, 2.3, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const TreeLayoutResult result = layOut(nodes, c.width, c.height);
        EXPECT_NEAR(result.fit, c.fit, 1e-12);
        // The view is the surface expressed in layout coordinates, so a smaller fit gives a larger
        // view. It uses the real sizes, without the minimum of 16.
        EXPECT_NEAR(result.viewWidth, c.width / c.fit, 1e-9);
        EXPECT_NEAR(result.viewHeight, c.height / c.fit, 1e-9);
        // The ground line does take the minimum of 16, so on a surface 10 high it lies below the
        // view's lower edge.
        const double bottom = std::max(c.height, 16.0) / c.fit;
        const PlacedTreeNode& p = placed(result, "p");
        EXPECT_NEAR(p.forkY, bottom, 1e-9);
        EXPECT_NEAR(p.centerX, c.width / (2 * c.fit), 1e-9);
        EXPECT_NEAR(p.top, bottom - 86 * c.spreadV - 40, 1e-9);
        EXPECT_NEAR(placed(result, "a").centerX, p.centerX - c.stemOffset * c.spreadH, 1e-9);
    }
}

TEST(TreeLayout, AHighlightedConversationLightsItsInsightsAndDimsTheRest) {
    TreeNode pruned = insight("gone", "t", "c1");
    pruned.pruned = true;
    const std::vector<TreeNode> nodes{topic("t"), insight("i1", "t", "c1"), insight("i2", "t", "c2"), pruned};
    struct Case {
        std::optional<std::string> highlight;
        bool matched;
        bool topicDimmed, i1Lit, i1Dimmed, i2Dimmed;
    };
    // Only insights are compared with the highlighted conversation. Any highlight dims whatever it
    // does not light, even when it matches nothing, and `matchedHighlight` tells that case apart
    // from a successful one.
    const Case cases[] = {
        {std::nullopt, false, false, false, false, false},
        {"c1", true, true, true, false, true},
        {"c-t", false, true, false, true, true}, // the topic's own conversation lights nothing
        {"c3", false, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.highlight.value_or("none"));
        const TreeLayoutResult result = layOut(nodes, 800, 800, c.highlight);
        EXPECT_EQ(result.matchedHighlight, c.matched);
        EXPECT_FALSE(placed(result, "t").isHighlighted);
        EXPECT_EQ(placed(result, "t").isDimmed, c.topicDimmed);
        EXPECT_EQ(placed(result, "i1").isHighlighted, c.i1Lit);
        EXPECT_EQ(placed(result, "i1").isDimmed, c.i1Dimmed);
        EXPECT_FALSE(placed(result, "i2").isHighlighted);
        EXPECT_EQ(placed(result, "i2").isDimmed, c.i2Dimmed);
    }
}

TEST(TreeLayout, RepeatedIdsCyclesAndMissingParentsEndWithEachNodeOnce) {
    TreeNode again = topic("a", "root", "second a");
    // Nodes are reached from the root through their parents, so the pair c and d, the node that is
    // its own parent and the branch under a missing parent never come up. The node with the root's
    // own id is left out as well, and of two nodes with the id "a" the first one counts.
    const TreeLayoutResult result = layOut(
        {topic("a", "root", "first a"), again, insight("b", "a"), insight("c", "d"), insight("d", "c"),
         insight("self", "self"), insight("lost", "nowhere"), insight("under-lost", "lost"), topic("root")},
        800, 800);
    EXPECT_EQ(ids(result), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(placed(result, "a").node->title, "first a");
}

TEST(TreeLayout, OtherParentIdRootsTheTreeThere) {
    // The given parent is the root of the drawing and is not placed itself. It can still own a
    // stem, and levels count from it, so its leaves are at level 1. Node x hangs under another
    // parent and drops out.
    const TreeLayoutResult result = ThoughtTreeLayout::compute(
        {topic("t"), insight("a", "t"), insight("b", "t"), insight("c", "t"), insight("x", "root")}, 800, 800,
        "t", std::nullopt, fixedSizeFakeMeasure);
    EXPECT_EQ(ids(result), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(result.stems.size(), 1u);
    EXPECT_EQ(result.stems[0].parentID, "t");
    EXPECT_EQ(result.stems[0].depthLevel, 1);
}

TEST(TreeLabelCache, MeasuresEachTitleSizeAndWidthOnce) {
    int measured = 0;
    LabelMeasureCache cache([&](const std::string& title, double size, double width) {
        ++measured;
        return wrappingFakeMeasure(title, size, width);
    });
    std::vector<TreeNode> nodes;
    for (const std::string id : {"a", "b", "c", "d", "e"}) {
        nodes.push_back(topic(id, "root", std::string(30, 'x')));
        nodes.push_back(insight(id + "1", id, "c", std::string(30, 'y')));
    }
    // The reference wrapper makes the layouts fill this very cache. Passing the cache by value
    // would leave `cache.size()` below counting an object that was never used.
    const LabelTextMeasure measure = std::ref(cache);
    // Five pairs are 5 × 154 + 4 × 14 = 826 wide, over 1.22 × 600 = 732, so this layout measures
    // in both modes and leaves both wrap widths in the cache.
    const TreeLayoutResult first = layOut(nodes, 600, 2000, std::nullopt, measure);
    ASSERT_TRUE(first.compact);
    // Two titles, each at its one size and two wrap widths.
    EXPECT_EQ(measured, 4);
    EXPECT_EQ(cache.size(), 4u);
    EXPECT_EQ(layOut(nodes, 600, 2000, std::nullopt, measure), first);
    // At 700 the limit is 854, so the tree stays in normal mode. Its sizes are already known from
    // the abandoned first measurement of the narrower layout.
    layOut(nodes, 700, 2000, std::nullopt, measure);
    EXPECT_EQ(measured, 4);
    // The title is known, but only at an insight's size 18. As a topic it is set at 15 with wrap
    // width 120, which is a new key, and 120 + 10 gives the width of 130.
    EXPECT_EQ(measureLabel(topic("z", "root", std::string(30, 'y')), false, false, measure).width, 130);
    EXPECT_EQ(measured, 5);
}

TEST(TreeLabelCache, KeepsAtMostAGivenNumberOfSizesOrNone) {
    int measured = 0;
    LabelMeasureCache cache([&](const std::string& title, double size, double width) {
        ++measured;
        return wrappingFakeMeasure(title, size, width);
    });
    for (const std::string title : {"a", "b", "c"})
        cache(title, 15, 100);
    // The limit is inclusive: three entries under a limit of three stay, and the next lookup is
    // answered without measuring.
    cache.keepAtMost(3);
    EXPECT_EQ(cache.size(), 3u);
    cache("a", 15, 100);
    EXPECT_EQ(measured, 3);
    // Going over the limit empties the whole cache instead of dropping single entries, so "a" has
    // to be measured again afterwards.
    cache.keepAtMost(2);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache("a", 15, 100), wrappingFakeMeasure("a", 15, 100));
    EXPECT_EQ(measured, 4);
}

TEST(TreeLayout, HoldsTheNodesItPlacesAndComparesThemByValue) {
    auto nodes = std::make_shared<const std::vector<TreeNode>>(
        std::vector<TreeNode>{topic("t", "root", "a topic"), insight("a", "t", "c", "an insight")});
    // The address is taken before the move below, because a moved-from shared pointer is null.
    const std::vector<TreeNode>* list = nodes.get();
    const TreeLayoutResult result =
        ThoughtTreeLayout::compute(std::move(nodes), 800, 800, "root", std::nullopt, fixedSizeFakeMeasure);
    EXPECT_EQ(result.source.get(), list);
    ASSERT_EQ(result.nodes.size(), 2u);
    // Placed nodes are pointers into the held list, not copies, so they are valid only while some
    // layout or other owner keeps that list alive.
    EXPECT_EQ(result.nodes[0].node, list->data());
    // A copy outlives the layout it was taken from.
    const TreeLayoutResult copy = [&] {
        TreeLayoutResult original = result;
        return original;
    }();
    EXPECT_EQ(copy.nodes[1].node->title, "an insight");

    // Equal nodes held elsewhere lay out equal; a changed title does not.
    const std::vector<TreeNode> same{topic("t", "root", "a topic"), insight("a", "t", "c", "an insight")};
    // These nodes lie at other addresses, so equality has to compare what the pointers lead to.
    EXPECT_EQ(layOut(same, 800, 800), result);
    std::vector<TreeNode> renamed = same;
    renamed[1].title = "another insight";
    EXPECT_NE(layOut(renamed, 800, 800), result);
}

TEST(TreeLayoutMorph, StartsAtTheOldPositionsInPointsAndEndsAtTheNewLayout) {
    // The old tree is shrunk onto a small surface; the new one grew a stem under p and a new topic q with a
    // stem.
    const std::vector<TreeNode> before{topic("p"),         insight("a", "p"),  topic("o"),
                                       insight("o1", "o"), insight("o2", "o"), insight("o3", "o")};
    std::vector<TreeNode> after = before;
    for (const TreeNode& node : {insight("b", "p"), insight("c", "p"), topic("q"), insight("q1", "q"),
                                 insight("q2", "q"), insight("q3", "q")})
        after.push_back(node);
    // On the small surface the depth decides the fit: (150 - 12) / 350 is about 0.39. The new tree
    // fits at 1, so the morph has to bridge two different scales.
    const TreeLayoutResult old = layOut(before, 150, 150);
    const TreeLayoutResult next = layOut(after, 1000, 1000);
    ASSERT_LT(old.fit, 1);
    ASSERT_EQ(next.fit, 1);

    // The end of the morph is exactly the new layout, with no rounding left over. With no old
    // layout to start from, any progress gives the new one.
    EXPECT_EQ(next.morphed(old, 1), next);
    EXPECT_EQ(next.morphed(TreeLayoutResult::empty(), 0.3), next);

    const TreeLayoutResult start = next.morphed(old, 0);
    EXPECT_DOUBLE_EQ(start.fit, old.fit);
    EXPECT_NEAR(start.viewWidth * start.fit, 150, 1e-9);
    // The new layout decides which nodes exist and in which order; the old one only supplies
    // starting positions.
    EXPECT_EQ(ids(start), ids(next));
    for (const PlacedTreeNode& node : start.nodes) {
        SCOPED_TRACE(node.node->id);
        const auto was = std::find_if(old.nodes.begin(), old.nodes.end(),
                                      [&](const PlacedTreeNode& o) { return o.node->id == node.node->id; });
        // A node without an old place stands at its new coordinates from the start, taken over
        // unchanged although the fit differs.
        if (was == old.nodes.end()) {
            EXPECT_EQ(node, placed(next, node.node->id));
            continue;
        }
        // Positions are compared after multiplying by the fit, since the two layouts use different
        // scales. Equal points mean that nothing jumps on screen when the morph begins.
        for (const auto& [now, then] : {std::pair{node.centerX, was->centerX},
                                        {node.top, was->top},
                                        {node.width, was->width},
                                        {node.height, was->height},
                                        {node.parentX, was->parentX},
                                        {node.forkY, was->forkY},
                                        {node.tipY, was->tipY}})
            EXPECT_NEAR(now * start.fit, then * old.fit, 1e-9);
        // The direction is not a length, so it is compared without the fit.
        EXPECT_EQ(node.direction, was->direction);
    }
    auto stem = [](const TreeLayoutResult& result, const std::string& owner) {
        return *std::find_if(result.stems.begin(), result.stems.end(),
                             [&](const StemGeometry& s) { return s.parentID == owner; });
    };
    ASSERT_EQ(start.stems.size(), 3u);
    // o's stem was there: its old place. p's stem grows out of p's old label top, length 0.
    EXPECT_NEAR(stem(start, "o").toY * start.fit, stem(old, "o").toY * old.fit, 1e-9);
    // p stood before but had no stem, having only one child, so the stem starts at the place where
    // its label was.
    EXPECT_NEAR(stem(start, "p").x * start.fit, placed(old, "p").centerX * old.fit, 1e-9);
    EXPECT_NEAR(stem(start, "p").fromY * start.fit, placed(old, "p").top * old.fit, 1e-9);
    EXPECT_EQ(stem(start, "p").toY, stem(start, "p").fromY);
    // q was not there: its stem stands where the new one starts, in points, length 0.
    EXPECT_NEAR(stem(start, "q").x * start.fit, stem(next, "q").x * next.fit, 1e-9);
    EXPECT_NEAR(stem(start, "q").toY * start.fit, stem(next, "q").fromY * next.fit, 1e-9);
    EXPECT_EQ(stem(start, "q").depthLevel, stem(next, "q").depthLevel);

    // Progress is applied linearly here, without easing: halfway, the fit is the mean of both fits
    // and p stands midway between its two places in points. The new position needs no factor
    // because its fit is 1.
    const TreeLayoutResult half = next.morphed(old, 0.5);
    EXPECT_DOUBLE_EQ(half.fit, (old.fit + 1) / 2);
    EXPECT_NEAR(placed(half, "p").centerX * half.fit,
                (placed(old, "p").centerX * old.fit + placed(next, "p").centerX) / 2, 1e-9);
}

} // namespace
} // namespace wrenfal
