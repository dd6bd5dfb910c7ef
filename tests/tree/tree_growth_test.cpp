/*
 * Checks when each part of a growth starts and what counts as new between two snapshots. Helpers
 * build small snapshots, `between` compares them, and the resulting growth is matched as one value
 * that includes its start time. Time points are passed in, so no test has to wait, and one clock
 * reading serves as both argument and expected value. Delays, durations and elapsed times are in
 * milliseconds.
 */
#include "tree/tree_growth.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace wrenfal {
namespace {

using Clock = TreeGrowth::Clock;
using namespace std::chrono_literals;

TreeNode node(const std::string& id, const std::string& title = "t",
              std::optional<bool> pruned = std::nullopt) {
    return TreeNode{id, title, "root", {}, "2024-01-01T00:00:00.000Z", "c-" + id, false, pruned};
}

TimelineCall entry(const std::string& conversation) {
    return TimelineCall{conversation,
                        "2024-01-01T00:00:00.000Z",
                        {InsightEntry{conversation + "-i", "t", "b", std::vector<std::string>{}}},
                        std::nullopt};
}

TreeSnapshot snapshot(std::vector<TreeNode> nodes, std::vector<TimelineCall> timeline,
                      std::optional<std::string> firstCallAt = std::nullopt) {
    TreeSnapshot result;
    result.name = "Ada";
    result.nodes = std::move(nodes);
    result.timeline = std::move(timeline);
    // Without an explicit value the first timeline entry gives the time, and an empty timeline
    // gives none. An explicit value with an empty timeline stands for a conversation that has
    // ended but has no entry yet.
    result.firstCallAt =
        firstCallAt ? firstCallAt
                    : (result.timeline.empty() ? std::nullopt
                                               : std::optional<std::string>(result.timeline.front().at));
    return result;
}

// The curve is 1 - (1 - t)^3 with t held within 0 to 1. Halfway, (1250 - 300) / 1900 = 0.5 gives 1
// - 0.125 = 0.875. For a duration of 0.5 the divisor is 1, so 0.25 gives 1 - 0.75^3 = 0.578125. A
// NaN time counts as not started.
TEST(TreeGrowthProgress, FollowsTheEaseOutCubicCurve) {
    struct Case {
        double elapsed, delay, duration, expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {300, 300, 1900, 0},      // at its start
        {2200, 300, 1900, 1},     // at its end
        {1250, 300, 1900, 0.875}, // halfway
        {5000, 300, 1900, 1},     // long after: clamped
        {100, 300, 1900, 0},      // before its delay
        {0.25, 0, 0.5, 0.578125}, // a duration below 1 ms leaves the time undivided
        {3, 0, 0.5, 1},           {nan, 0, 1900, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TreeGrowth::progress(c.elapsed, c.delay, c.duration), c.expected)
            << c.elapsed << " " << c.delay << " " << c.duration;
}

// A single call starts at 0, so its 1300 is the lead-in alone. With three calls the last starts at
// 2 × 500 = 1000 and the tree at 2300. Without calls the lead-in is dropped as well.
TEST(TreeGrowthDelays, StaggerTheNewConversationsAndLeadIntoTheTree) {
    TreeGrowth growth;
    EXPECT_EQ(growth.treeDelay(), 0);
    growth.calls = {"a"};
    EXPECT_EQ(growth.treeDelay(), 1300);
    growth.calls = {"a", "b", "c"};
    EXPECT_EQ(growth.treeDelay(), 2300);
    EXPECT_EQ(growth.callDelay("a"), 0);
    EXPECT_EQ(growth.callDelay("c"), 1000);
    // A call that is not new has no delay at all, which differs from the 0 of the first new call.
    EXPECT_EQ(growth.callDelay("old"), std::nullopt);
}

// A catch-up of many conversations at once grows all their points within about three seconds, and the
// tree follows the last one as it does for a few; one to three new ones keep the half-second stagger.
TEST(TreeGrowthDelays, ManyNewConversationsShareABoundedTimeline) {
    struct Case {
        std::size_t count;
        double stagger;
    };
    // The stagger is the smaller of 500 and 1100 / (count - 1). Three calls would allow 550 and
    // keep 500; twelve get 1100 / 11 = 100. From four calls on, the last one therefore starts at
    // 1100, however many there are.
    for (const Case c : {Case{1, 500}, Case{2, 500}, Case{3, 500}, Case{4, 1100.0 / 3}, Case{12, 100},
                         Case{300, 1100.0 / 299}}) {
        TreeGrowth growth;
        for (std::size_t i = 0; i < c.count; ++i)
            growth.calls.push_back("c" + std::to_string(i));
        EXPECT_DOUBLE_EQ(growth.stagger(), c.stagger) << c.count;
        const double last = *growth.callDelay(growth.calls.back());
        EXPECT_LE(last + TreeGrowth::pointDuration, 3000 + 1e-9) << c.count;
        EXPECT_DOUBLE_EQ(growth.treeDelay(), last + TreeGrowth::treeLeadIn) << c.count;
    }
}

TEST(TreeGrowthElapsed, CountsFromTheStartAndNeverGoesBelowZero) {
    TreeGrowth growth;
    growth.startedAt = Clock::now();
    EXPECT_EQ(growth.elapsedMs(growth.startedAt - 5s), 0);
    EXPECT_DOUBLE_EQ(growth.elapsedMs(growth.startedAt + 1500ms), 1500);
}

TEST(TreeGrowthBetween, CopiesHoldOneListOfNodesAndCompareByValue) {
    const Clock::time_point now = Clock::now();
    const std::optional<TreeGrowth> growth =
        TreeGrowth::between(snapshot({node("n1")}, {entry("a")}),
                            snapshot({node("n1"), node("n2")}, {entry("a"), entry("b")}), now);
    ASSERT_TRUE(growth);
    const TreeGrowth copy = *growth;
    // Copying a growth shares its node lists instead of duplicating them, so the pointers are
    // equal, not just the contents.
    EXPECT_EQ(copy.previousNodes.shared(), growth->previousNodes.shared());
    EXPECT_EQ(copy.nodes.shared(), growth->nodes.shared());
    // Made apart, the same lists are equal; another list is not.
    EXPECT_EQ(copy, (TreeGrowth{now, false, {"b"}, {"n2"}, std::vector<TreeNode>{node("n1")}}));
    // Equality reaches into the titles of the previous nodes, so the same ids with another title
    // make a different growth.
    EXPECT_NE(copy, (TreeGrowth{now, false, {"b"}, {"n2"}, std::vector<TreeNode>{node("n1", "renamed")}}));
}

TEST(TreeGrowthBetween, NamesWhatIsNewAtEachMomentOfASession) {
    const Clock::time_point now = Clock::now();
    const TreeSnapshot empty = snapshot({}, {});
    const TreeSnapshot endedNotReviewed = snapshot({}, {}, "2024-01-01T00:00:00.000Z");
    const TreeSnapshot one = snapshot({node("n1")}, {entry("a")});
    const TreeSnapshot two = snapshot({node("n1"), node("n2")}, {entry("a"), entry("b"), entry("c")});
    const TreeSnapshot renamed = snapshot({node("n1", "other title")}, {entry("a")});
    const TreeSnapshot prunedOne = snapshot({node("n1", "t", true)}, {entry("a")});

    struct Case {
        const char* moment;
        std::optional<TreeSnapshot> previous;
        TreeSnapshot next;
        std::optional<TreeGrowth> expected;
    };
    // A growth is whole when the previous side is missing or empty, and it then lists no calls and
    // no previous nodes. Otherwise it names the new calls in timeline order and keeps the full
    // previous list, pruned nodes included. A rename yields a growth with nothing new in it, since
    // the picture still has to change. No growth results when nothing differs or the next snapshot
    // is empty.
    const Case cases[] = {
        {"first refresh with conversations", std::nullopt, one, TreeGrowth{now, true, {}, {"n1"}, {}}},
        {"first refresh of an empty library", std::nullopt, empty, std::nullopt},
        {"nothing new", one, one, std::nullopt},
        {"first conversation ended, not reviewed", empty, endedNotReviewed,
         TreeGrowth{now, true, {}, {}, {}}},
        {"a review pass brought conversations", one, two,
         TreeGrowth{now, false, {"b", "c"}, {"n2"}, one.nodes}},
        {"a node renamed", one, renamed, TreeGrowth{now, false, {}, {}, one.nodes}},
        {"a pruned node grows again", prunedOne, one, TreeGrowth{now, false, {}, {"n1"}, prunedOne.nodes}},
        {"the new picture is empty", one, empty, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TreeGrowth::between(c.previous, c.next, now), c.expected) << c.moment;
}

} // namespace
} // namespace wrenfal
