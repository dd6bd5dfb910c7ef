/*
 * Checks the review pass, in which the store sends finished but unreviewed calls to the service
 * one after another and appends each answer to the call's record. The tests lay out call files,
 * replace the service's review handler to answer, fail or tamper with those files, and then start
 * or refresh the store. They compare the order of requests with the stored reviews, the notice and
 * the tree. A failure ends the pass, keeps the reviews already stored and leaves the rest for the
 * next refresh.
 */
#include "store_fixture.h"
#include "test_folder.h"

#include <QSignalSpy>
#include <map>

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;

class ReviewTest : public StoreTest {
protected:
    // Lists requests in the order the service got them and keeps repeats, so a retried
    // conversation appears twice.
    std::vector<std::string> reviewedConversations() const {
        std::vector<std::string> order;
        for (const QJsonObject& packet : service_.reviewRequests)
            order.push_back(packet.value(u"conversation"_s).toString().toStdString());
        return order;
    }
    // Returns 0 both for a call without reviews and for an id the library does not list.
    std::size_t reviewsOf(const std::string& conversation) const {
        for (const CallRecord& call : library().calls()) {
            if (call.conversation == conversation)
                return call.reviews.size();
        }
        return 0;
    }
};

TEST_F(ReviewTest, FinishedCallsAreReviewedOldestFirstAndTheTreeGrowsOnce) {
    saveName();
    // The first argument orders the calls by opening time, the second is the number of turns, and
    // the flags say whether the call has ended and whether it already has a review.
    const std::string older = addCall(10, 2, true, false);
    const std::string newer = addCall(5, 2, true, false); // opened earlier: listed first
    const std::string unfinished = addCall(30, 2, false, false);
    const std::string silent = addCall(20, 0, true, false);
    const std::string done = addCall(1, 2, true, true);

    WrenfalStore& store = makeStore();
    // The spies must be attached before the splash ends, or the first growth and notice could go
    // uncounted. That is why this test uses makeStore and not startedStore.
    QSignalSpy growths(store.treeGrowth.changes(), &ChangeSignal::changed);
    QSignalSpy notices(store.noticeKey.changes(), &ChangeSignal::changed);
    store.markSplashAnimationFinished();
    refresh();
    // The pass shows at once, before its first answer.
    EXPECT_EQ(store.noticeKey(), u"正在回顾"_s);
    EXPECT_TRUE(store.tree()->reviewing);
    waitUntilIdle();

    // The call opened at 5 goes before the one opened at 10, against what the variable names
    // suggest. The unfinished, silent and already reviewed calls are not sent at all.
    EXPECT_EQ(reviewedConversations(), (std::vector<std::string>{newer, older}));
    EXPECT_EQ(reviewsOf(newer), 1U);
    EXPECT_EQ(reviewsOf(older), 1U);
    EXPECT_EQ(reviewsOf(unfinished), 0U);
    EXPECT_EQ(reviewsOf(silent), 0U);
    EXPECT_EQ(store.noticeKey(), std::nullopt);
    // Two changes: the reviewing notice appears, then goes away.
    EXPECT_EQ(notices.count(), 2);
    // One growth for the first picture, one after the whole pass.
    ASSERT_EQ(growths.count(), 2);
    // The second growth is partial. It names just the two calls reviewed in this pass with their
    // insights, while the call reviewed earlier is left out.
    EXPECT_FALSE(store.treeGrowth()->isWhole);
    EXPECT_EQ(store.treeGrowth()->calls, (std::vector<std::string>{newer, older}));
    EXPECT_EQ(store.treeGrowth()->nodes, (std::set<std::string>{newer + "-insight", older + "-insight"}));
    (void)done;
}

TEST_F(ReviewTest, FailedReviewStopsThePassAndIsRetriedAtTheNextRefresh) {
    struct Case {
        const char* failure;
        Answer reply;
        QString errorType;
    };
    const Case cases[] = {
        {"HTTP 500", {500, {}, {}}, u"WrenfalAPIError"_s},
        {"no review in the reply", {200, "{}", {}}, u"WrenfalAPIError"_s},
        {"not JSON", {200, "garbage", {}}, u"DecodingError"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        // Starts each case from an empty library; otherwise the two calls of the case before would
        // still be there and change the expected lists.
        std::filesystem::remove_all(folder());
        service_.reviewRequests.clear();
        saveName();
        const std::string first = addCall(10, 2, true, false);
        const std::string second = addCall(20, 2, true, false);
        service_.review = [&](const QJsonObject&) {
            return c.reply;
        };

        // Held in an optional so that capturing can end at the reset below, before the successful
        // retry.
        std::optional<LogCapture> log(std::in_place);
        WrenfalStore& store = startedStore();
        // A refused request and a reply without a review share one error type, while a body that
        // is not JSON is logged as a decoding error.
        EXPECT_EQ(log->critical(),
                  QStringList{u"org.wrenfal.Wrenfal.library: Review interrupted: "_s + c.errorType});
        log.reset();
        // The second call was not sent, because the pass stopped at the first failure.
        EXPECT_EQ(reviewedConversations(), std::vector<std::string>{first});
        EXPECT_EQ(store.noticeKey(), u"回顾中断，下次打开时重试"_s);
        EXPECT_TRUE(store.tree()->reviewFailed);
        EXPECT_EQ(reviewsOf(first), 0U);

        service_.review = [](const QJsonObject& packet) {
            return TestService::reviewWithInsight(packet.value(u"conversation"_s).toString());
        };
        refresh();
        EXPECT_EQ(store.noticeKey(), u"正在回顾"_s);
        waitUntilIdle();
        // The retry begins again with the call that failed and then goes on to the next, so first
        // appears twice and second once.
        EXPECT_EQ(reviewedConversations(), (std::vector<std::string>{first, first, second}));
        EXPECT_EQ(store.noticeKey(), std::nullopt);
        EXPECT_FALSE(store.tree()->reviewFailed);
        EXPECT_EQ(store.tree()->timeline.size(), 2U);
        store_.reset();
    }
}

TEST_F(ReviewTest, ReviewAppendedBeforeAFailureIsKept) {
    saveName();
    const std::string first = addCall(10, 2, true, false);
    const std::string second = addCall(20, 2, true, false);
    // Answers by conversation: the first call gets a review and the second a 500, so the failure
    // comes after one review has been stored.
    service_.review = [&](const QJsonObject& packet) {
        const QString conversation = packet.value(u"conversation"_s).toString();
        if (conversation.toStdString() == second)
            return Answer{500, {}, {}};
        return TestService::reviewWithInsight(conversation);
    };
    WrenfalStore& store = startedStore();
    EXPECT_EQ(reviewsOf(first), 1U);
    EXPECT_EQ(reviewsOf(second), 0U);
    // The tree shows the stored review even though the pass was interrupted.
    EXPECT_EQ(store.tree()->timeline.size(), 1U);
    EXPECT_EQ(store.noticeKey(), u"回顾中断，下次打开时重试"_s);
}

// The review came back but cannot be kept: a folder has taken the file's place meanwhile.
TEST_F(ReviewTest, AReviewThatCannotBeAppendedStopsThePass) {
    saveName();
    const std::string first = addCall(10, 2, true, false);
    const std::string second = addCall(20, 2, true, false);
    // Swaps the file for a folder of the same name while the request is being answered, so the
    // call can still be read for the packet but the review cannot be appended afterwards.
    service_.review = [&](const QJsonObject& packet) {
        const QString conversation = packet.value(u"conversation"_s).toString();
        const auto path = folder() / "calls" / (conversation.toStdString() + ".jsonl");
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
        return TestService::reviewWithInsight(conversation);
    };
    std::optional<LogCapture> log(std::in_place);
    WrenfalStore& store = startedStore();
    // The logged type is LibraryError: the service answered properly and storing the answer is
    // what failed. The outcome for the user is the same as for a refused review.
    EXPECT_EQ(log->critical(),
              QStringList{u"org.wrenfal.Wrenfal.library: Review interrupted: LibraryError"_s});
    log.reset();
    EXPECT_EQ(reviewedConversations(), std::vector<std::string>{first});
    EXPECT_EQ(store.noticeKey(), u"回顾中断，下次打开时重试"_s);
    EXPECT_TRUE(store.tree()->reviewFailed);
    EXPECT_EQ(reviewsOf(second), 0U);
}

TEST_F(ReviewTest, NoPassWhenOfflineOrNotConfigured) {
    struct Case {
        const char* service;
        std::function<void(TestService&)> arrange;
        std::optional<QString> notice;
    };
    const Case cases[] = {
        {"offline",
         [](TestService& s) {
             s.status = {500, {}, {}};
         },
         u"连不上 Wrenfal，可以先看看从前的谈话"_s},
        {"not configured",
         [](TestService& s) {
             s.status = {200, TestService::statusBody(false, {u"sorrel"_s}, u"sorrel"_s), {}};
         },
         std::nullopt},
    };
    saveName();
    addCall(10, 2, true, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        c.arrange(service_);
        WrenfalStore& store = startedStore();
        // Waits so that a pass begun by mistake would have reached the service before the list is
        // checked.
        settle();
        EXPECT_TRUE(service_.reviewRequests.empty());
        EXPECT_EQ(store.noticeKey(), c.notice);
        store_.reset();
    }
}

// Another program (a sync tool, here imitated by the service's reply) puts back
// an older copy of the file reviewed before: each conversation is still sent
// once a pass, and the pass ends.
TEST_F(ReviewTest, APassReviewsEachConversationAtMostOnceWhateverTheFilesSay) {
    saveName();
    const std::string first = addCall(10, 2, true, false);
    const std::string second = addCall(20, 2, true, false);
    const auto path = [&](const std::string& id) {
        return folder() / "calls" / (id + ".jsonl");
    };
    // Keeps the bytes of both files from before the pass, to be written back while it runs.
    std::map<std::string, std::string> unreviewed;
    for (const std::string& id : {first, second})
        unreviewed[id] = readFile(path(id));
    service_.review = [&](const QJsonObject& packet) {
        const std::string conversation = packet.value(u"conversation"_s).toString().toStdString();
        if (service_.reviewRequests.size() > 6) // without the rule this never ends; stop it here
            return Answer{500, {}, {}};
        const std::string other = conversation == first ? second : first;
        // While first is being reviewed, second's file is rewritten with the same bytes. While
        // second is being reviewed, first loses its stored review and looks unreviewed again. A
        // pass guided by the files alone would then send first once more, then second, and so on.
        writeFile(path(other), unreviewed[other]);
        return TestService::reviewWithInsight(QString::fromStdString(conversation));
    };
    startedStore();
    EXPECT_EQ(reviewedConversations(), (std::vector<std::string>{first, second}));
}

} // namespace
} // namespace wrenfal::testing
