/*
 * Checks how Garden::snapshot turns a list of call records into tree nodes, timeline entries and
 * summary flags. Small builders make records with short literal times, and tests compare the
 * resulting values. Two orders matter throughout: nodes and edits follow the reviews' times across
 * calls, while the timeline and the paused flag follow the order of the list passed in. The last
 * tests cover the focus made from a timeline entry and the list type that holds a snapshot's
 * nodes.
 */
#include "library/garden.h"

#include <gtest/gtest.h>

namespace wrenfal {
namespace {

using Topic = CallReview::Topic;
using Edit = CallReview::Edit;
using Parents = std::optional<std::vector<std::string>>;

// Takes reviews before endedAt, the reverse of their order in CallRecord, because more tests need
// reviews. Without endedAt the call counts as still open; turns are always left empty.
CallRecord call(std::string conversation, std::string at, std::vector<CallReview> reviews = {},
                std::optional<std::string> endedAt = std::nullopt) {
    return CallRecord{std::move(conversation), std::move(at), CallFocus::fresh(), std::move(endedAt), {},
                      std::move(reviews)};
}

// Passing {} for topics, edits or reflection gives an empty optional, meaning absent, which is not
// the same as a present but empty list.
CallReview review(std::string at, std::vector<InsightEntry> insights = {},
                  std::optional<std::vector<Topic>> topics = {}, std::optional<std::vector<Edit>> edits = {},
                  std::optional<std::string> reflection = {}) {
    return CallReview{std::move(at), std::move(insights), std::move(topics), std::move(edits),
                      std::move(reflection)};
}

// Parents decide placement: nullopt leaves the insight out of the tree, while an empty list places
// it under "root".
InsightEntry insight(std::string id, Parents parents) {
    return InsightEntry{id, "title " + id, "body", std::move(parents)};
}

TreeSnapshot build(const std::vector<CallRecord>& calls) {
    return Garden::snapshot(std::nullopt, calls, false, false, false);
}

// The pointer refers into the snapshot's own node list, so it must not outlive that list; nullptr
// means no node has the id.
const TreeNode* find(const TreeSnapshot& snapshot, std::string_view id) {
    for (const auto& node : snapshot.nodes) {
        if (node.id == id)
            return &node;
    }
    return nullptr;
}

TEST(GardenSnapshot, NoCalls) {
    const auto snapshot = Garden::snapshot("Ada", std::vector<CallRecord>{}, true, true, false);
    EXPECT_EQ(snapshot, (TreeSnapshot{"Ada", std::nullopt, {}, {}, true, false, false, true, false}));
    EXPECT_FALSE(snapshot.hasGarden());
}

// A call with neither an end nor a review leaves firstCallAt empty, so it pauses the garden
// without starting one.
TEST(GardenSnapshot, OneOpenedCallIsPaused) {
    const auto snapshot = build({call("a", "1")});
    EXPECT_TRUE(snapshot.nodes.empty());
    EXPECT_TRUE(snapshot.timeline.empty());
    EXPECT_FALSE(snapshot.firstCallAt);
    EXPECT_TRUE(snapshot.paused);
    EXPECT_FALSE(snapshot.hasGarden());
}

TEST(GardenSnapshot, AnEndedCallStartsTheGarden) {
    const auto snapshot = build({call("a", "1", {}, "2"), call("b", "3")});
    EXPECT_EQ(snapshot.firstCallAt, "1");
    EXPECT_TRUE(snapshot.timeline.empty());
    EXPECT_TRUE(snapshot.hasGarden());
    EXPECT_TRUE(snapshot.paused);
    // Here the open call comes first and the ended one last, so paused is false: the last call in
    // the list decides, not whether some call is open.
    EXPECT_FALSE(build({call("b", "3"), call("a", "4", {}, "5")}).paused);
}

TEST(GardenSnapshot, ReviewsApplyInTheOrderTheyWereMade) {
    // A was opened first but reviewed later: B's definition of t wins.
    const auto snapshot =
        build({call("A", "1", {review("20", {}, std::vector<Topic>{{"t", "from A", "root"}})}),
               call("B", "2", {review("10", {}, std::vector<Topic>{{"t", "from B", "x"}})})});
    ASSERT_EQ(snapshot.nodes.size(), 1u);
    // The time "2" is when call B opened, not its review time "10". Parent "x" is kept although no
    // node has that id.
    EXPECT_EQ(snapshot.nodes[0], (TreeNode{"t", "from B", "x", {"x"}, "2", "B", true, std::nullopt}));
}

// With both reviews at "5" the tie falls to list position, so A's definition is applied first and
// B's later one does not replace it.
TEST(GardenSnapshot, EqualReviewTimesKeepTheLibraryOrder) {
    const auto snapshot =
        build({call("A", "1", {review("5", {}, std::vector<Topic>{{"t", "from A", "root"}})}),
               call("B", "2", {review("5", {}, std::vector<Topic>{{"t", "from B", "root"}})})});
    ASSERT_EQ(snapshot.nodes.size(), 1u);
    EXPECT_EQ(snapshot.nodes[0].title, "from A");
    EXPECT_TRUE(snapshot.nodes[0].parents.empty());
}

TEST(GardenSnapshot, InsightsBecomeNodesOnlyWhenPlaced) {
    const auto snapshot = build({call(
        "A", "1",
        {review("5", {insight("i0", std::vector<std::string>{}),
                      insight("i2", std::vector<std::string>{"x", "y"}), insight("free", std::nullopt)})})});
    EXPECT_EQ(snapshot.nodes,
              (std::vector<TreeNode>{{"i0", "title i0", "root", {}, "1", "A", false, std::nullopt},
                                     {"i2", "title i2", "x", {"x", "y"}, "1", "A", false, std::nullopt}}));
    ASSERT_EQ(snapshot.timeline.size(), 1u);
    // The unplaced insight "free" gets no node but still appears in the timeline, hence three
    // insights against two nodes.
    EXPECT_EQ(snapshot.timeline[0].insights.size(), 3u);
    EXPECT_FALSE(snapshot.timeline[0].isUnrelated());
}

TEST(GardenSnapshot, EditsChangeTitleParentAndPruning) {
    // The first review both defines t and prunes it, so a review's topics must be applied before
    // its edits.
    const auto topics = std::vector<Topic>{{"t", "T", "root"}, {"u", "U", "t"}};
    const auto snapshot = build(
        {call("A", "1",
              {review("1", {}, topics, std::vector<Edit>{{"prune", "t", std::nullopt, std::nullopt, true}}),
               review("2", {}, {}, std::vector<Edit>{{"move", "u", "U2", "root", std::nullopt}}),
               review("3", {}, {}, std::vector<Edit>{{"prune", "t", std::nullopt, std::nullopt, false}})})});
    ASSERT_EQ(snapshot.nodes.size(), 2u);
    // Pruning and then restoring leaves an explicit false, distinct from the nullopt of a node
    // whose pruning was never edited.
    EXPECT_EQ(snapshot.nodes[0], (TreeNode{"t", "T", "root", {}, "1", "A", true, false}));
    EXPECT_FALSE(snapshot.nodes[0].isPruned());
    // The move changes the current parent from "t" to "root" but leaves the original parents list
    // at {"t"}. The same edit also renames the node, so an edit's filled fields take effect
    // together.
    EXPECT_EQ(snapshot.nodes[1], (TreeNode{"u", "U2", "root", {"t"}, "1", "A", true, std::nullopt}));

    const auto pruned = build(
        {call("A", "1",
              {review("1", {}, topics, std::vector<Edit>{{"p", "t", std::nullopt, std::nullopt, true}})})});
    EXPECT_TRUE(pruned.nodes[0].isPruned());
    EXPECT_EQ(pruned.nodes[0].title, "T");
}

TEST(GardenSnapshot, AnEditBeforeItsNodeExistsIsForgotten) {
    const auto snapshot =
        build({call("A", "1",
                    {review("1", {}, {}, std::vector<Edit>{{"rename", "t", "early", std::nullopt, true}})}),
               call("B", "2", {review("2", {}, std::vector<Topic>{{"t", "T", "root"}})})});
    ASSERT_EQ(snapshot.nodes.size(), 1u);
    EXPECT_EQ(snapshot.nodes[0].title, "T");
    // pruned is an optional, so this checks that it holds no value at all, not that it holds
    // false.
    EXPECT_FALSE(snapshot.nodes[0].pruned);
}

// "lostReflection" drops out because its last review has no reflection, even though an earlier one
// did. As strings "10" sorts before "9", so expecting "last" shows that the position within the
// record decides, not the time text.
TEST(GardenSnapshot, TimelineTakesTheLastReflectionAndTheLibraryOrder) {
    const auto snapshot = build({
        call("reflected", "1", {review("9", {}, {}, {}, "first"), review("10", {}, {}, {}, "last")}),
        call("lostReflection", "2", {review("1", {}, {}, {}, "first"), review("2")}),
        call("unrelated", "3",
             {review("3", {insight("f", std::nullopt)}), review("4", {insight("g", std::nullopt)})}),
        call("plain", "4", {}, "5"),
    });
    ASSERT_EQ(snapshot.timeline.size(), 2u);
    EXPECT_EQ(snapshot.timeline[0], (TimelineCall{"reflected", "1", {}, "last"}));
    EXPECT_FALSE(snapshot.timeline[0].isUnrelated());
    EXPECT_EQ(snapshot.timeline[1].conversation, "unrelated");
    EXPECT_EQ(snapshot.timeline[1].insights,
              (std::vector<InsightEntry>{insight("f", std::nullopt), insight("g", std::nullopt)}));
    EXPECT_TRUE(snapshot.timeline[1].isUnrelated());
    // The first call was never ended, yet its opening time is reported: having reviews is enough.
    EXPECT_EQ(snapshot.firstCallAt, "1");
}

TEST(GardenSnapshot, IsAPureFunctionOfItsInput) {
    const std::vector<CallRecord> calls = {
        call("A", "1",
             {review("3", {insight("i", std::vector<std::string>{"t"})},
                     std::vector<Topic>{{"t", "T", "root"}})}),
        call("B", "2", {review("2", {}, std::vector<Topic>{{"s", "S", "t"}})}, "3")};
    EXPECT_EQ(build(calls), build(calls));
    ASSERT_NE(find(build(calls), "s"), nullptr);
    // B's review at "2" precedes A's at "3", so s comes first even though its parent t is only
    // defined afterwards.
    EXPECT_EQ(build(calls).nodes.front().id, "s");
}

TEST(FocusContinuing, FromAnInsightOrFromTheReflection) {
    const TimelineCall entry{"c", "1", {insight("i", std::nullopt)}, "note"};
    EXPECT_EQ(focusContinuing(entry, &entry.insights[0]), (CallFocus{"continue", "c", "i"}));
    // A null insight selects the reflection mode, and the focus then carries no insight id.
    EXPECT_EQ(focusContinuing(entry, nullptr), (CallFocus{"reflection", "c", std::nullopt}));
}

// A snapshot's lists are values: equal by their items whether or not they are the same held list, and a
// copy holds the very list it was copied from.
TEST(SharedList, IsEqualByItemsAndACopySharesItsList) {
    // The snapshot is a temporary, so the list has to stay alive through nodes alone once this
    // statement ends.
    const TreeNodes nodes =
        build({call("A", "1", {review("1", {insight("i", Parents{std::vector<std::string>{}})})})}).nodes;
    const TreeNodes copy = nodes;
    // Building from a separate vector gives equal items in a different held list, which separates
    // equality from sharing.
    const TreeNodes apart = std::vector<TreeNode>(nodes.begin(), nodes.end());
    EXPECT_TRUE(copy.sharesWith(nodes));
    EXPECT_FALSE(apart.sharesWith(nodes));
    EXPECT_EQ(apart, nodes);
    EXPECT_EQ(nodes, *apart);
    EXPECT_NE(nodes, TreeNodes());
    EXPECT_EQ(TreeNodes(), TreeNodes());
    EXPECT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].id, "i");
}

} // namespace
} // namespace wrenfal
