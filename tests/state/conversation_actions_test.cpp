// The conversation being read: its transcript read from the real file on the store's worker, and deleting
// it, which moves the file to the trash of a temporary XDG_DATA_HOME, checked on disk.

#include "library/timestamp.h"
#include "store_fixture.h"
#include "test_folder.h"

#include <QSignalSpy>
#include <fstream>
#include <qcoro/qcorotask.h>

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;
using State = ConversationTranscript::State;

// Each test writes its conversations into the library first and calls startedStore() afterwards,
// so the store's first load finds them. XDG_DATA_HOME points inside the test's own directory
// meanwhile, which lets the test look at what a deletion leaves in the trash.
class ConversationActionsTest : public StoreTest {
protected:
    void SetUp() override {
        // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
        // the flag on the next line is what lets TearDown tell them apart.
        savedDataHome_ = qgetenv("XDG_DATA_HOME");
        hadDataHome_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        // Names the directory without creating it.
        qputenv("XDG_DATA_HOME", QFile::encodeName(QString::fromStdString(dataHome().string())));
        saveName();
    }
    void TearDown() override {
        // A variable that was absent is unset again, not left as an empty string. The casts drop
        // the bool results of the two calls.
        hadDataHome_ ? (void)qputenv("XDG_DATA_HOME", savedDataHome_) : (void)qunsetenv("XDG_DATA_HOME");
    }

    std::filesystem::path dataHome() const {
        return std::filesystem::path(dir_.path().toStdString()) / "data";
    }
    // The freedesktop layout: files/ below it holds what was deleted, info/ holds one .trashinfo
    // beside each.
    std::filesystem::path trash() const { return dataHome() / "Trash"; }
    std::filesystem::path fileOf(const std::string& id) const { return folder() / "calls" / (id + ".jsonl"); }

    // A reviewed conversation whose turns are `turns`, with an insight on the tree.
    void addSpoken(const std::string& id, int minute, const std::vector<CallTurn>& turns) {
        // Minutes count from midnight on 1 March 2024, so minute 10 opens at 00:10:00, ends at
        // 00:10:30 and is reviewed at 00:10:40. A larger minute makes a later conversation.
        const auto opened =
            std::chrono::sys_days(std::chrono::year(2024) / 3 / 1) + std::chrono::minutes(minute);
        // A failed ASSERT here returns from this helper only; the calling test carries on.
        ASSERT_TRUE(library().begin(id, CallFocus::fresh(), opened).ok());
        for (const CallTurn& turn : turns)
            ASSERT_TRUE(library().append(turn, id).ok());
        ASSERT_TRUE(library().end(id, opened + std::chrono::seconds(30)).ok());
        CallReview review;
        review.at = isoTimestamp(opened + std::chrono::seconds(40));
        // The empty list puts the insight on the trunk. With std::nullopt it would be off the
        // tree, and listed() would report a mismatch.
        review.insights.push_back(
            InsightEntry{id + "-insight", "A thought", "Said.", std::vector<std::string>{}});
        ASSERT_TRUE(library().append(review, id).ok());
    }
    // Puts the conversation in focus. openTranscript() takes no id and works on the one in focus,
    // so this has to come first.
    void read(const std::string& id) { store().show(id, std::nullopt); }
    // Looks for the conversation in the timeline and among the tree's nodes, and records a failure
    // if the two disagree. It therefore suits only conversations with an insight on the tree, as
    // addSpoken() makes them.
    bool listed(const std::string& id) const {
        const auto& tree = *store_->tree();
        const bool onTimeline =
            std::any_of(tree.timeline.begin(), tree.timeline.end(),
                        [&](const TimelineCall& call) { return call.conversation == id; });
        const bool onTree = std::any_of(tree.nodes.begin(), tree.nodes.end(),
                                        [&](const TreeNode& node) { return node.conversation == id; });
        EXPECT_EQ(onTimeline, onTree) << id;
        return onTimeline;
    }

    QByteArray savedDataHome_;
    bool hadDataHome_ = false;
};

TEST_F(ConversationActionsTest, TheTranscriptIsTheJoinedDialogueReadOnTheWorker) {
    // Neighbouring turns join only when their first field and their speaker both match: "Hello "
    // and "there." become one paragraph from 1200 to 2000. "Hi." and "Again." are both the
    // assistant's but stay apart, because one is in l1 and the other in l2, where times start from
    // 0 again.
    addSpoken("a", 10,
              {{"l1", "user", "Hello ", 1200, 1500},
               {"l1", "user", "there.", 1500, 2000},
               {"l1", "assistant", "Hi.", 2500, 3000},
               {"l2", "assistant", "Again.", 0, 400},
               {"l2", "user", "Bye.", 61000, 62000}});
    addSpoken("b", 20, {{"l", "user", "Other.", 0, 1}});
    WrenfalStore& store = startedStore();
    read("a");
    // Attached after read(), so that only what openTranscript() causes is counted.
    QSignalSpy changes(store.transcript.changes(), &ChangeSignal::changed);
    store.openTranscript();
    // Said at once; the words come from the worker.
    ASSERT_TRUE(store.transcript());
    EXPECT_EQ(store.transcript()->conversation, "a");
    ASSERT_TRUE(spinUntil([&] { return store.transcript()->state == State::shown; }));
    EXPECT_EQ(store.transcript()->paragraphs,
              (std::vector<CallTurn>{{"l1", "user", "Hello there.", 1200, 2000},
                                     {"l1", "assistant", "Hi.", 2500, 3000},
                                     {"l2", "assistant", "Again.", 0, 400},
                                     {"l2", "user", "Bye.", 61000, 62000}}));
    // One change when the transcript is announced without its words, one when they arrive.
    EXPECT_EQ(changes.count(), 2);
    store.openTranscript();
    EXPECT_EQ(changes.count(), 2) << "the open transcript is not read again";

    // Reading another conversation closes it; closing twice notifies once.
    read("b");
    EXPECT_EQ(store.transcript(), std::nullopt);
    // Opens the transcript of "b" and closes it before the event loop can deliver the words. The
    // count is taken after that first close, so the second close has to add nothing.
    store.openTranscript();
    store.closeTranscript();
    const int before = changes.count();
    store.closeTranscript();
    EXPECT_EQ(changes.count(), before);
    // Lets the overtaken read finish, so that a late result would show up in the check below.
    settle();
    EXPECT_EQ(store.transcript(), std::nullopt) << "a read overtaken by a close is not shown";
}

TEST_F(ConversationActionsTest, DeletingMovesTheFileToTheTrashAndTheGardenLosesIt) {
    addSpoken("gone", 10, {{"l", "user", "Forget this.", 0, 1}});
    addSpoken("kept", 20, {{"l", "user", "Keep this.", 0, 1}});
    // Taken before the deletion, to show that the trashed file is the same byte for byte.
    const std::string bytes = readFile(fileOf("gone"));
    WrenfalStore& store = startedStore();
    read("gone");
    store.openTranscript();
    ASSERT_TRUE(spinUntil([&] { return store.transcript()->state == State::shown; }));
    // An empty key means that deletion is allowed; with a key set, as for a running call further
    // down, deleteConversation() returns false.
    ASSERT_EQ(store.deletionBlockedKey("gone"), std::nullopt);

    // Runs the event loop until the task is done. No refresh() follows, so the tree, focus,
    // transcript and screen checked below must already be up to date when the task returns.
    EXPECT_TRUE(QCoro::waitFor(store.deleteConversation("gone")));
    EXPECT_FALSE(std::filesystem::exists(fileOf("gone")));
    EXPECT_EQ(readFile(trash() / "files" / "gone.jsonl"), bytes);
    EXPECT_TRUE(std::filesystem::exists(trash() / "info" / "gone.jsonl.trashinfo"));
    EXPECT_FALSE(listed("gone"));
    EXPECT_TRUE(listed("kept"));
    EXPECT_EQ(store.focus(), std::nullopt) << "nothing left to read";
    EXPECT_EQ(store.transcript(), std::nullopt);
    EXPECT_EQ(store.screen(), WrenfalScreen::garden());
}

TEST_F(ConversationActionsTest, AConversationInACallOrUnderReviewStays) {
    addSpoken("read", 10, {{"l", "user", "Words.", 0, 1}});
    // Ended but not reviewed, so the store asks for its review once it starts; "read" already has
    // one.
    const std::string unreviewed = addCall(20, 2, true, false);
    std::vector<std::optional<QString>> duringReview;
    // Runs while the review is under way, the moment at which the block has to hold. It goes
    // through store_ because it is set up before the store is started.
    service_.review = [&](const QJsonObject& packet) {
        const std::string id = packet.value(u"conversation"_s).toString().toStdString();
        duringReview.push_back(store_->deletionBlockedKey(id));
        duringReview.push_back(store_->deletionBlockedKey("read"));
        return TestService::reviewWithInsight(QString::fromStdString(id));
    };
    WrenfalStore& store = startedStore();
    waitUntilIdle();
    // Two answers from one review: had "read" been sent for review as well, there would be four.
    ASSERT_EQ(duringReview.size(), 2U);
    EXPECT_EQ(duringReview[0], u"正在回顾这次谈话，稍后才能删除"_s);
    EXPECT_EQ(duringReview[1], std::nullopt) << "only the conversation under review is held";
    EXPECT_EQ(store.reviewingConversation(), std::nullopt);
    (void)unreviewed;

    store.handlePrimaryTalkButton();
    ASSERT_TRUE(spinUntil([&] { return !calls_.made.empty(); }));
    // The running call's conversation already has its file on disk, so the refusal below protects
    // something real.
    const std::string inCall = calls_.last().request.conversation;
    EXPECT_EQ(store.deletionBlockedKey(inCall), u"通话中的谈话不能删除"_s);
    EXPECT_FALSE(QCoro::waitFor(store.deleteConversation(inCall)));
    EXPECT_TRUE(std::filesystem::exists(fileOf(inCall)));
    // The refusal comes before any trash folder is made.
    EXPECT_FALSE(std::filesystem::exists(trash()));
}

TEST_F(ConversationActionsTest, AFileThatCannotGoToTheTrashStaysAndTheNoticeSaysSo) {
    addSpoken("a", 10, {{"l", "user", "Words.", 0, 1}});
    // A regular file where the trash's folder must be.
    std::filesystem::create_directories(dataHome());
    // The temporary stream closes at the end of this statement, so the file is in place before the
    // store starts. The directory above it has to exist first, since ofstream does not create one.
    std::ofstream(trash()) << "not a folder";
    WrenfalStore& store = startedStore();
    read("a");
    LogCapture log;
    EXPECT_FALSE(QCoro::waitFor(store.deleteConversation("a")));
    EXPECT_TRUE(std::filesystem::exists(fileOf("a")));
    EXPECT_TRUE(listed("a"));
    // Unlike after a deletion that worked, the reader stays where they were.
    EXPECT_EQ(store.focus(), "a");
    EXPECT_EQ(store.noticeKey(), u"无法把这次谈话移到废纸篓"_s);
    ASSERT_EQ(log.critical().size(), 1);
    EXPECT_TRUE(log.critical().front().contains(u"nothing was deleted"_s))
        << log.critical().front().toStdString();
}

} // namespace
} // namespace wrenfal::testing
