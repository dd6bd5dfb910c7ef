/*
 * Drives a started store through its navigation and checks what is in focus, which insight is
 * open, and which topic or highlight the tree shows. The fixture writes four reviewed
 * conversations to the library and only then starts the store, so that the first load sees them.
 * Tests take nodes and timeline entries out of the store's tree, hand them to its navigation
 * methods and read the resulting state back. Conversations added later reach the store only
 * through refresh(). Tree resets are compared as differences, since the counter's starting value
 * is not fixed.
 */
#include "library/timestamp.h"
#include "store_fixture.h"

namespace wrenfal::testing {
namespace {

using Mode = WrenfalTalkButtonMode;
using Ids = std::vector<std::string>;

// A garden of four conversations: "a" with three insights under topic "t1",
// "b" with one insight on the trunk, "c" whose insight is not on the tree and
// "d" with only a closing note.
class NavigationTest : public StoreTest {
protected:
    // The four are written ten minutes apart, in the order of their names.
    void SetUp() override {
        saveName();
        addReviewed("a", 10, [](CallReview& r) {
            // The topic hangs from "root", the id that visibleTreeParentID() returns when the
            // whole tree is shown.
            r.topics = std::vector<CallReview::Topic>{{"t1", "Work", "root"}};
            for (const char* id : {"a1", "a2", "a3"})
                r.insights.push_back(InsightEntry{id, id, "body", Ids{"t1"}});
        });
        addReviewed("b", 20, [](CallReview& r) {
            // An empty list of topics still places the insight, directly on the trunk; the
            // std::nullopt used for "c" below keeps it off the tree.
            r.insights.push_back(InsightEntry{"b1", "b1", "body", Ids{}});
        });
        addReviewed("c", 30, [](CallReview& r) {
            r.insights.push_back(InsightEntry{"c1", "c1", "body", std::nullopt});
        });
        addReviewed("d", 40, [](CallReview& r) { r.reflection = "A note"; });
        startedStore();
        ASSERT_EQ(store().screen(), WrenfalScreen::garden());
    }

    // Writes a conversation with one turn, its end and its review. The fill callback adds only
    // what sets this review apart, after the time is set and before the review is stored.
    void addReviewed(const std::string& id, int minute, const std::function<void(CallReview&)>& fill) {
        const auto opened =
            std::chrono::sys_days(std::chrono::year(2024) / 3 / 1) + std::chrono::minutes(minute);
        ASSERT_TRUE(library().begin(id, CallFocus::fresh(), opened).ok());
        ASSERT_TRUE(library().append(CallTurn{"l", "user", "hi", 0, 1}, id).ok());
        ASSERT_TRUE(library().end(id, opened + std::chrono::seconds(30)).ok());
        CallReview review;
        review.at = isoTimestamp(opened + std::chrono::seconds(40));
        fill(review);
        ASSERT_TRUE(library().append(review, id).ok());
    }

    // Returns a copy, which a test may alter without touching the store's tree. An unknown id
    // records a failure and yields an empty node, so the test runs on with a node that matches
    // nothing.
    TreeNode node(const std::string& id) const {
        for (const TreeNode& n : store().tree()->nodes) {
            if (n.id == id)
                return n;
        }
        ADD_FAILURE() << "no node " << id;
        return {};
    }
    TimelineCall entry(const std::string& conversation) const {
        for (const TimelineCall& call : store().tree()->timeline) {
            if (call.conversation == conversation)
                return call;
        }
        ADD_FAILURE() << "no timeline entry " << conversation;
        return {};
    }
    // Const, so that node() and entry() can use it, yet it hands out a store that can be changed.
    // It needs store_ to be set, which SetUp has done by then.
    WrenfalStore& store() const { return *store_; }
};

TEST_F(NavigationTest, SteppingMovesWithinTheInsightsWithoutWrapping) {
    store().openNode(node("a1"));
    ASSERT_EQ(store().focus(), "a");
    ASSERT_EQ(store().opened(), "a1");
    EXPECT_EQ(store().talkButtonMode(), Mode::continueReading);

    // Starting at a1: -1 stays, 2 reaches a3, 1 stays, -1 gives a2, -2 stays at a2, -1 gives a1.
    // The fifth step shows that a step past either end is dropped whole; cutting it short would
    // have landed on a1.
    const std::pair<int, const char*> steps[] = {{-1, "a1"}, {2, "a3"},  {1, "a3"},
                                                 {-1, "a2"}, {-2, "a2"}, {-1, "a1"}};
    for (const auto& [delta, expected] : steps) {
        store().stepInsight(delta);
        EXPECT_EQ(store().opened(), expected) << "after a step of " << delta;
    }
    EXPECT_EQ(store().selectedInsight()->id, "a1");
}

TEST_F(NavigationTest, ShowResolvesWhatCanBeOpened) {
    struct Case {
        const char* what;
        std::optional<std::string> conversation;
        std::optional<std::string> insight;
        std::optional<std::string> focus;
        std::optional<std::string> opened;
        Mode mode;
    };
    // The rows run on one store without a reset, so each show() must also clear what the row
    // before left: "d" has to close a1, and the last row has to drop the focus on "d". An unknown
    // insight falls back to the conversation's first.
    const Case cases[] = {
        {"a conversation not on the timeline", "ghost", std::nullopt, std::nullopt, std::nullopt,
         Mode::newStory},
        {"an insight that is not there", "a", "zz", "a", "a1", Mode::continueReading},
        {"a conversation without insights", "d", std::nullopt, "d", std::nullopt, Mode::continueReading},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, Mode::newStory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store().show(c.conversation, c.insight);
        EXPECT_EQ(store().focus(), c.focus);
        EXPECT_EQ(store().opened(), c.opened);
        EXPECT_EQ(store().talkButtonMode(), c.mode);
    }
}

TEST_F(NavigationTest, InsightNodeOfAConversationNotOnTheTimelineOpensNothing) {
    // A real node of the tree, changed in the copy alone to name a conversation that the timeline
    // lacks.
    TreeNode ghost = node("b1");
    ghost.conversation = "ghost";
    store().openNode(ghost);
    EXPECT_EQ(store().focus(), std::nullopt);
    EXPECT_EQ(store().opened(), std::nullopt);
}

TEST_F(NavigationTest, TopicThenOverviewResetsTheTreeTwice) {
    const qint64 before = store().treeResetNonce();
    store().openNode(node("t1"));
    EXPECT_EQ(store().topic(), "t1");
    EXPECT_EQ(store().visibleTreeParentID(), "t1");
    EXPECT_FALSE(store().isOverviewActive());
    store().showOverview();
    // One reset for entering the topic and one for leaving it.
    EXPECT_EQ(store().treeResetNonce(), before + 2);
    EXPECT_EQ(store().topic(), std::nullopt);
    EXPECT_EQ(store().visibleTreeParentID(), "root");
    EXPECT_TRUE(store().isOverviewActive());
}

TEST_F(NavigationTest, TimelinePointHighlightsOrOpensItsConversation) {
    struct Case {
        const char* point;
        std::string conversation;
        std::optional<std::string> highlighted;
        std::optional<std::string> focus;
        std::optional<std::string> opened;
        bool topicKept;
        int resets;
    };
    // With "b" the tree can show the insight, so the topic gives way to a highlight. With "c"
    // there is no node to highlight, so c1 opens, though the topic is still left. With "d" only
    // the reading opens and the tree behind it keeps its topic.
    const Case cases[] = {
        {"insights on the tree: highlighted", "b", "b", std::nullopt, std::nullopt, false, 1},
        {"insights off the tree: opened instead", "c", std::nullopt, "c", "c1", false, 1},
        {"closing note only: opened directly", "d", std::nullopt, "d", std::nullopt, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        store().openNode(node("t1"));
        // Read after the topic was opened, so that opening's own reset is not counted.
        const qint64 before = store().treeResetNonce();
        store().selectTimelinePoint(entry(c.conversation));
        EXPECT_EQ(store().highlighted(), c.highlighted);
        EXPECT_EQ(store().focus(), c.focus);
        EXPECT_EQ(store().opened(), c.opened);
        EXPECT_EQ(store().topic(), c.topicKept ? std::optional<std::string>("t1") : std::nullopt);
        EXPECT_EQ(store().treeResetNonce(), before + c.resets);
        // The row for "d" keeps its topic, so it is left here before another row could open it.
        store().showOverview();
    }
}

TEST_F(NavigationTest, ReadingAHighlightedNodeKeepsTheHighlightForAfterwards) {
    store().selectTimelinePoint(entry("b"));
    store().openNode(node("b1"));
    EXPECT_EQ(store().focus(), "b");
    EXPECT_EQ(store().highlighted(), "b");
    store().closeReading();
    EXPECT_EQ(store().focus(), std::nullopt);
    EXPECT_EQ(store().highlighted(), "b");
    // With no topic and nothing being read, the highlight alone is enough to keep the overview
    // from being active.
    EXPECT_FALSE(store().isOverviewActive());
}

TEST_F(NavigationTest, OpenInsightSurvivesARefresh) {
    // a2 is deliberate: had the refresh lost the open insight and fallen back to the first, a1
    // would appear.
    store().show("a", "a2");
    refresh();
    EXPECT_EQ(store().focus(), "a");
    EXPECT_EQ(store().opened(), "a2");
}

TEST_F(NavigationTest, PrunedTopicFallsBackToTheWholeTree) {
    store().openNode(node("t1"));
    // The prune comes in the review of a later conversation, written to the library while the
    // store is running.
    addReviewed("e", 50, [](CallReview& r) {
        r.insights.push_back(InsightEntry{"e1", "e1", "body", Ids{}});
        r.edits = std::vector<CallReview::Edit>{{"prune", "t1", std::nullopt, std::nullopt, true}};
    });
    refresh();
    // The id outlives its node: topic() still says t1 when currentTopicNode() finds nothing, so a
    // topic that is set does not prove there is a node to show. The visible parent goes by the
    // node and falls back to the root.
    EXPECT_EQ(store().topic(), "t1");
    EXPECT_EQ(store().currentTopicNode(), std::nullopt);
    EXPECT_EQ(store().visibleTreeParentID(), "root");
}

} // namespace
} // namespace wrenfal::testing
