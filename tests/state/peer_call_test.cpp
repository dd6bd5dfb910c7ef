/*
 * Runs whole calls through the store with real media, from the talk button to the finished review.
 * One reference service and one media engine are started for the suite and shared by its tests,
 * while SetUp resets the service and points the settings at it before a test builds its store. The
 * tests steer the far end through control requests (speech, replies, dropped connections, refused
 * reviews) and then check both the store's own state and what the service says it received. Nearly
 * all progress is asynchronous, so most steps are polled for with a time limit.
 */
#include "app/voice_call_session.h"
#include "reference_peer.h"
#include "skip_result.h"
#include "store_fixture.h"
#include "voice/rtc/gst_media_engine.h"

#include <QCoreApplication>
#include <iostream>

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Mode = WrenfalTalkButtonMode;
using Json = nlohmann::ordered_json;

const QString talking = u"交谈中"_s;

// The store with the real voice session against the reference service, over
// real WebRTC on 127.0.0.1 and a private sound server; only the splash fade
// is scripted.
class PeerCallTest : public StoreTest {
protected:
    // A failed start is not reported here: peer_ or engine_ stays null, and SetUp turns that into
    // a failure of the test, with why_ as the message for the peer.
    static void SetUpTestSuite() {
        peer_ = ReferencePeer::start(why_);
        auto engine = rtc::GstMediaEngine::create();
        if (engine)
            engine_ = new std::shared_ptr<rtc::MediaEngine>(engine.value());
    }
    static void TearDownTestSuite() {
        delete engine_;
        engine_ = nullptr;
        peer_.reset();
    }

    // The package check comes first, so a machine without the packages reports a skip instead of a
    // failed start.
    void SetUp() override {
        if (!ReferencePeer::packagesInstalled())
            GTEST_SKIP() << "the reference service's npm packages are not installed (scripts/deps.sh)";
        ASSERT_TRUE(peer_) << why_;
        ASSERT_TRUE(engine_) << "the media engine did not start";
        // The process outlives the single test. The checks for exactly one call or a given number
        // of reviews rely on this reset.
        ASSERT_TRUE(peer_->control("reset"));
        settings_->setValue(u"wrenfal.serverURL"_s, peer_->baseURL());
        saveName("Ada");
    }

    void TearDown() override {
        // SetUp may have failed for want of a peer, so the pointer is checked before its log is
        // read.
        if (HasFailure() && peer_)
            std::cerr << "reference service log:\n" << peer_->log() << "\n";
    }

    // Dereferences engine_ without a check, so a store may be built only after SetUp has asserted
    // it.
    StorePlatform platform() override {
        return StorePlatform{
            voiceCallSessions(*engine_), voiceMicrophonePermission(), sleeper_.sleeper(), {}};
    }

    // Looks the call up afresh and returns a copy, so a caller that polls has to call it again to
    // see new turns. The result is nullopt until the library lists the conversation.
    std::optional<CallRecord> record(const std::string& conversation) const {
        for (const CallRecord& call : library().calls()) {
            if (call.conversation == conversation)
                return call;
        }
        return std::nullopt;
    }

    // Starts a call from the talk button and waits until it is talking.
    std::string startTalking() {
        // Uses EXPECT because a fatal assertion needs a void function. After a timeout the
        // function therefore goes on, and callers check for an empty id.
        store().handlePrimaryTalkButton();
        EXPECT_TRUE(spinUntil([&] { return store().voiceStateKey() == talking; }, 30s));
        // Both ends of the channel are open before anything is said.
        EXPECT_TRUE(spinUntil(
            [&] {
                const Json received = peer_->received();
                if (!received.is_object())
                    return false;
                // `current` is an index into `calls`. Its type and range are checked before it is
                // used: with current 0 and an empty list, 0 < 0 is false and polling goes on.
                const Json current = received.value("current", Json());
                const Json calls = received.value("calls", Json::array());
                return current.is_number_unsigned() && current.get<std::size_t>() < calls.size() &&
                       calls[current.get<std::size_t>()]
                               .value("state", Json::object())
                               .value("channel", Json()) == "open";
            },
            30s));
        // Neither caller adds calls beforehand, so the last entry is the one just started.
        const std::vector<CallRecord> calls = library().calls();
        return calls.empty() ? std::string() : calls.back().conversation;
    }

    // The user says `text`, as the service's transcription would report it.
    void userSays(const QString& text) {
        const Json delta{{"type", "session.input_transcript.delta"},
                         {"delta", text.toStdString()},
                         {"start_ms", 120},
                         {"end_ms", 2400}};
        // A fatal failure here leaves userSays alone; the calling test carries on and fails at its
        // next wait.
        ASSERT_TRUE(peer_->control("events", {{"events", Json::array({{{"event", delta}}})}}));
    }

    static inline std::unique_ptr<ReferencePeer> peer_;
    static inline std::string why_;
    // Held through a raw pointer so that TearDownTestSuite drops this reference while the
    // application object in main still exists, rather than during static destruction.
    static inline std::shared_ptr<rtc::MediaEngine>* engine_ = nullptr;
};

TEST_F(PeerCallTest, CallIsTranscribedEndedAndReviewedIntoTheTree) {
    WrenfalStore& store = startedStore();
    ASSERT_EQ(store.screen(), WrenfalScreen::welcomeHome());

    const std::string conversation = startTalking();
    ASSERT_FALSE(conversation.empty());
    EXPECT_EQ(store.screen(), WrenfalScreen::voice());
    EXPECT_EQ(store.talkButtonMode(), Mode::endCall);

    userSays(u"I keep coming back to the idea of moving somewhere quieter by the sea."_s);
    // Checks that the record exists before reading its turns. The later waits dereference it
    // without a check and depend on this one having passed.
    ASSERT_TRUE(spinUntil([&] { return record(conversation) && !record(conversation)->turns.empty(); }, 20s));
    ASSERT_TRUE(peer_->control("say", {{"text", "Tell me more."}}));
    ASSERT_TRUE(spinUntil([&] { return record(conversation)->turns.size() >= 2; }, 20s));

    // The same button that began the call now ends it. The mode turns to ended at once, while the
    // call itself closes some time later.
    store.handlePrimaryTalkButton();
    EXPECT_EQ(store.talkButtonMode(), Mode::ended);
    ASSERT_TRUE(spinUntil([&] { return !store.hasActiveCall(); }, 20s));
    // Both conditions are needed: `reviewing` is also false before the pass has begun, and a
    // timeline entry alone does not show that the pass is over.
    ASSERT_TRUE(spinUntil([&] { return !store.tree()->timeline.empty() && !store.tree()->reviewing; }, 30s));

    EXPECT_TRUE(record(conversation)->endedAt.has_value());
    EXPECT_EQ(record(conversation)->reviews.size(), 1U);
    EXPECT_EQ(store.screen(), WrenfalScreen::garden());
    EXPECT_EQ(store.talkButtonMode(), Mode::newStory);
    EXPECT_EQ(store.noticeKey(), std::nullopt);
    EXPECT_FALSE(store.tree()->timeline.front().insights.empty());

    // The service's own account of the same call: one review answered with 200, and one call whose
    // opening text carries the conversation id.
    const Json received = peer_->received();
    ASSERT_TRUE(received.is_object());
    const Json reviews = received.value("reviews", Json::array());
    ASSERT_EQ(reviews.size(), 1U);
    EXPECT_EQ(reviews[0].value("status", Json()), 200);
    const Json calls = received.value("calls", Json::array());
    ASSERT_EQ(calls.size(), 1U);
    const Json opening = calls[0].value("opening", Json());
    EXPECT_TRUE(opening.is_string() && opening.get<std::string>().find(conversation) != std::string::npos)
        << opening.dump();
}

TEST_F(PeerCallTest, LostCallStaysUnfinishedUntilTheSecondaryButtonEndsIt) {
    // Without a live id a loss is not retried: the call closes as lost.
    ASSERT_TRUE(peer_->control("answer", {{"mode", "withoutLive"}}));
    WrenfalStore& store = startedStore();
    const std::string conversation = startTalking();
    ASSERT_FALSE(conversation.empty());
    userSays(u"Something I have been meaning to say for a long while now."_s);
    ASSERT_TRUE(spinUntil([&] { return record(conversation) && !record(conversation)->turns.empty(); }, 20s));

    ASSERT_TRUE(peer_->control("drop", {{"how", "terminate"}}));
    ASSERT_TRUE(
        spinUntil([&] { return !store.hasActiveCall() && store.screen() != WrenfalScreen::voice(); }, 30s));
    waitUntilIdle();
    EXPECT_EQ(store.noticeKey(), u"连接中断，交谈可能未完成"_s);
    EXPECT_EQ(store.talkButtonMode(), Mode::resumeCall);
    EXPECT_TRUE(store.showFinishPrevious());
    // A lost call gets no end time. That leaves it open to be resumed or finished, and finishing
    // it below is what brings on its review.
    EXPECT_FALSE(record(conversation)->endedAt.has_value());

    store.finishPreviousCall();
    ASSERT_TRUE(spinUntil([&] { return !store.tree()->timeline.empty() && !store.tree()->reviewing; }, 30s));
    EXPECT_EQ(record(conversation)->reviews.size(), 1U);
    EXPECT_FALSE(store.showFinishPrevious());
}

TEST_F(PeerCallTest, ReviewRefusedOnceIsRetriedAtTheNextRefresh) {
    const std::string first = addCall(10, 2, true, false);
    const std::string second = addCall(20, 2, true, false);
    // Refuses just the first review request. The pass stops there, so the service has seen one
    // request, and the second call is not sent until the refresh.
    ASSERT_TRUE(peer_->control("review", {{"status", 500}, {"count", 1}}));

    WrenfalStore& store = startedStore();
    EXPECT_EQ(store.noticeKey(), u"回顾中断，下次打开时重试"_s);
    EXPECT_TRUE(record(first)->reviews.empty());
    EXPECT_EQ(peer_->received().value("reviews", Json::array()).size(), 1U);

    refresh();
    waitUntilIdle();
    EXPECT_EQ(record(first)->reviews.size(), 1U);
    EXPECT_EQ(record(second)->reviews.size(), 1U);
    EXPECT_EQ(store.noticeKey(), std::nullopt);
    // The service checks every key of every packet: all three were well formed.
    const Json reviews = peer_->received().value("reviews", Json::array());
    // One refused request, then one accepted for each of the two calls: 1 + 2 = 3.
    ASSERT_EQ(reviews.size(), 3U);
    EXPECT_EQ(reviews[1].value("status", Json()), 200);
    EXPECT_EQ(reviews[2].value("status", Json()), 200);
}

} // namespace
} // namespace wrenfal::testing

int main(int argc, char** argv) {
    // Cleared before any test runs, so that an address inherited from the shell cannot stand in
    // for the one SetUp stores.
    qunsetenv("WRENFAL_SERVER_URL");
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return wrenfal::testing::ctestResult(RUN_ALL_TESTS());
}
