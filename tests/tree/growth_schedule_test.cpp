#include "tree/growth_schedule.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace wrenfal {
namespace {

TreeNode node(const std::string& id, const std::string& parent) {
    return TreeNode{id, id, parent, {}, "2024-01-01T00:00:00.000Z", "c", parent == "root", std::nullopt};
}

// A fake typesetter: every label the same size, so the tests control the shape alone.
LabelSize sameSizeFakeMeasure(const std::string&, double, double) {
    return {40, 20};
}

TreeLayoutResult layOut(const std::vector<TreeNode>& nodes) {
    return ThoughtTreeLayout::compute(nodes, 1000, 1000, "root", std::nullopt, sameSizeFakeMeasure);
}

TreeGrowth partial(std::vector<std::string> calls, std::set<std::string> nodes) {
    TreeGrowth growth;
    growth.calls = std::move(calls);
    growth.nodes = std::move(nodes);
    return growth;
}

const PlacedTreeNode& placed(const TreeLayoutResult& layout, const std::string& id) {
    return *std::find_if(layout.nodes.begin(), layout.nodes.end(),
                         [&](const PlacedTreeNode& n) { return n.node->id == id; });
}

TEST(TreeGrowthSchedule, AWholeGrowthGrowsOneGenerationPerStep) {
    TreeGrowth whole;
    whole.isWhole = true;
    const TreeLayoutResult chain =
        layOut({node("a", "root"), node("b", "a"), node("c", "b"), node("d", "c")});
    ASSERT_EQ(chain.maxDepth, 4);
    const TreeGrowthSchedule schedule(chain, whole);
    EXPECT_EQ(schedule.step, 400);
    EXPECT_EQ(schedule.morphDelay, 0);
    EXPECT_EQ(schedule.branches,
              (std::map<std::string, double, std::less<>>{{"a", 180}, {"b", 580}, {"c", 980}, {"d", 1380}}));
    EXPECT_TRUE(schedule.stems.empty());
    EXPECT_EQ(schedule.duration, 2100);

    // One level grows at the slowest step; stems start with their children's level.
    const TreeLayoutResult stem = layOut({node("a", "root"), node("b", "root"), node("c", "root")});
    const TreeGrowthSchedule flat(stem, whole);
    EXPECT_EQ(flat.step, 650);
    EXPECT_EQ(flat.stems, (std::map<std::string, double, std::less<>>{{"root", 180}}));
    EXPECT_EQ(flat.duration, 180 + 650 + 320);
}

TEST(TreeGrowthSchedule, APartialGrowthWaitsForTheMorphAndStaggersSiblings) {
    // o stood before; n1 and n2 are new under it, n3 new under n1.
    const TreeLayoutResult layout =
        layOut({node("o", "root"), node("n1", "o"), node("n2", "o"), node("n3", "n1"), node("old", "o")});
    struct Case {
        std::vector<std::string> calls;
        double morphDelay;
    };
    // A catch-up of 300 conversations: their points take three seconds, and the morph follows the last.
    std::vector<std::string> catchUp;
    for (int i = 0; i < 300; ++i) {
        catchUp.push_back("c" + std::to_string(i));
    }
    for (const Case& c : {Case{{"x", "y"}, 1800}, Case{{}, 0}, Case{{"x"}, 1300}, Case{catchUp, 2400}}) {
        SCOPED_TRACE(c.morphDelay);
        const TreeGrowthSchedule schedule(layout, partial(c.calls, {"n1", "n2", "n3"}));
        EXPECT_EQ(schedule.step, 650);
        EXPECT_EQ(schedule.morphDelay, c.morphDelay);
        const double first = c.morphDelay + 420;
        EXPECT_EQ(schedule.branches, (std::map<std::string, double, std::less<>>{
                                         {"n1", first}, {"n2", first + 180}, {"n3", first + 650}}));
        EXPECT_EQ(schedule.duration, first + 650 + 650 + 320);
    }
    // The worked figures with two calls.
    const TreeGrowthSchedule two(layout, partial({"x", "y"}, {"n1", "n2", "n3"}));
    EXPECT_EQ(two.branches.at("n1"), 2220);
    EXPECT_EQ(two.branches.at("n2"), 2400);
    EXPECT_EQ(two.branches.at("n3"), 2870);
}

TEST(TreeGrowthSchedule, WithoutAVisibleNewNodeTheMorphOrOneStepEnds) {
    const TreeLayoutResult layout = layOut({node("o", "root")});
    for (const auto& [calls, duration] :
         {std::pair{std::vector<std::string>{}, 970.0}, {std::vector<std::string>{"x", "y"}, 2400.0}}) {
        // "gone" is new but not placed (pruned or under a missing parent).
        const TreeGrowthSchedule schedule(layout, partial(calls, {"gone"}));
        EXPECT_TRUE(schedule.branches.empty());
        EXPECT_EQ(schedule.duration, duration);
        EXPECT_FALSE(schedule.isFinished(duration - 1));
        EXPECT_TRUE(schedule.isFinished(duration));
    }
}

TEST(TreeGrowthSchedule, StemsOfNewOwnersGrowAStepAfterTheirBranch) {
    // p is new with three new leaves on its stem; o's stem stood before and gets one new leaf.
    const TreeLayoutResult layout =
        layOut({node("o", "root"), node("o1", "o"), node("o2", "o"), node("o3", "o"), node("p", "root"),
                node("p1", "p"), node("p2", "p"), node("p3", "p"), node("o4", "o")});
    const TreeGrowthSchedule schedule(layout, partial({}, {"p", "p1", "p2", "p3", "o4"}));
    EXPECT_EQ(schedule.branches.at("p"), 420);
    EXPECT_EQ(schedule.stems, (std::map<std::string, double, std::less<>>{{"p", 420 + 650}}));

    // A leaf on a growing stem waits 0.3 step and grows over 0.4 step.
    const PlacedTreeNode& p1 = placed(layout, "p1");
    const double p1Start = schedule.branches.at("p1");
    EXPECT_EQ(p1Start, 1070);
    EXPECT_EQ(schedule.branchProgress(p1, p1Start + 195), 0);
    EXPECT_DOUBLE_EQ(schedule.branchProgress(p1, p1Start + 195 + 130), 0.875);
    EXPECT_EQ(schedule.branchProgress(p1, p1Start + 195 + 260), 1);
    EXPECT_EQ(schedule.stemProgress("p", 1070), 0);
    EXPECT_DOUBLE_EQ(schedule.stemProgress("p", 1070 + 97.5), 0.875);

    // The stem that stood before stands complete; its new leaf grows over 0.7 step from its start.
    const PlacedTreeNode& o4 = placed(layout, "o4");
    EXPECT_EQ(schedule.stemProgress("o", 0), 1);
    const double o4Start = schedule.branches.at("o4");
    EXPECT_EQ(o4Start, 420);
    EXPECT_EQ(schedule.branchProgress(o4, o4Start), 0);
    EXPECT_DOUBLE_EQ(schedule.branchProgress(o4, o4Start + 227.5), 0.875);

    // Leaf and label follow the branch; what has no start stands complete.
    EXPECT_EQ(schedule.leafProgress(o4, o4Start + 455), 0);
    EXPECT_DOUBLE_EQ(schedule.leafProgress(o4, o4Start + 455 + 97.5), 0.875);
    EXPECT_EQ(schedule.labelProgress(o4, o4Start + 422.5), 0);
    EXPECT_EQ(schedule.labelProgress(o4, o4Start + 650), 1);
    const PlacedTreeNode& o1 = placed(layout, "o1");
    EXPECT_EQ(schedule.branchProgress(o1, 0), 1);
    EXPECT_EQ(schedule.leafProgress(o1, 0), 1);
    EXPECT_EQ(schedule.labelProgress(o1, 0), 1);
}

TEST(TreeGrowthSchedule, TheMorphRunsSixHundredMillisecondsFromItsDelay) {
    const TreeGrowthSchedule schedule(layOut({node("o", "root")}), partial({"x", "y"}, {}));
    EXPECT_EQ(schedule.morphProgress(1800), 0);
    EXPECT_DOUBLE_EQ(schedule.morphProgress(2100), 0.875);
    EXPECT_EQ(schedule.morphProgress(2400), 1);
}

} // namespace
} // namespace wrenfal
