#include "app/voice_call_session.h"
#include "peer_service.h"
#include "skip_result.h"
#include "store_fixture.h"
#include "voice/rtc/gst_media_engine.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Mode = WrenfalTalkButtonMode;

const QString talking = u"交谈中"_s;

// The store with the real voice session against the reference service, over
// real WebRTC on 127.0.0.1 and a private sound server; only the splash fade
// is scripted.
class PeerCallTest : public StoreTest {
protected:
    static void SetUpTestSuite()
    {
        peer_ = new PeerService();
        auto engine = rtc::GstMediaEngine::create();
        if (engine)
            engine_ = new std::shared_ptr<rtc::MediaEngine>(engine.value());
    }
    static void TearDownTestSuite()
    {
        delete engine_;
        engine_ = nullptr;
        delete peer_;
        peer_ = nullptr;
    }

    void SetUp() override
    {
        if (!PeerService::packagesInstalled())
            GTEST_SKIP() << "the reference service's npm packages are not installed (scripts/deps.sh)";
        ASSERT_TRUE(peer_->running()) << "the reference service did not start";
        ASSERT_TRUE(engine_) << "the media engine did not start";
        ASSERT_TRUE(peer_->control(u"reset"_s));
        settings_->setValue(u"wrenfal.serverURL"_s, peer_->baseURL());
        saveName("Ada");
    }

    StorePlatform platform() override
    {
        return StorePlatform{voiceCallSessions(*engine_), voiceMicrophonePermission(), sleeper_.sleeper()};
    }

    std::optional<CallRecord> record(const std::string& conversation) const
    {
        for (const CallRecord& call : library().calls()) {
            if (call.conversation == conversation)
                return call;
        }
        return std::nullopt;
    }

    // Starts a call from the talk button and waits until it is talking.
    std::string startTalking()
    {
        store().handlePrimaryTalkButton();
        EXPECT_TRUE(spinUntil([&] { return store().voiceStateKey() == talking; }, 30s));
        // Both ends of the channel are open before anything is said.
        EXPECT_TRUE(spinUntil(
            [&] {
                const QJsonObject received = peer_->received();
                const QJsonArray calls = received.value(u"calls"_s).toArray();
                const QJsonValue current = received.value(u"current"_s);
                return current.isDouble()
                       && calls.at(current.toInt()).toObject().value(u"state"_s).toObject().value(u"channel"_s)
                              == u"open"_s;
            },
            30s));
        const std::vector<CallRecord> calls = library().calls();
        return calls.empty() ? std::string() : calls.back().conversation;
    }

    // The user says `text`, as the service's transcription would report it.
    void userSays(const QString& text)
    {
        const QJsonObject delta{{u"type"_s, u"session.input_transcript.delta"_s},
                                {u"delta"_s, text},
                                {u"start_ms"_s, 120},
                                {u"end_ms"_s, 2400}};
        ASSERT_TRUE(peer_->control(u"events"_s, {{u"events"_s, QJsonArray{QJsonObject{{u"event"_s, delta}}}}}));
    }

    static inline PeerService* peer_ = nullptr;
    static inline std::shared_ptr<rtc::MediaEngine>* engine_ = nullptr;
};

TEST_F(PeerCallTest, CallIsTranscribedEndedAndReviewedIntoTheTree)
{
    WrenfalStore& store = startedStore();
    ASSERT_EQ(store.screen(), WrenfalScreen::welcomeHome());

    const std::string conversation = startTalking();
    ASSERT_FALSE(conversation.empty());
    EXPECT_EQ(store.screen(), WrenfalScreen::voice());
    EXPECT_EQ(store.talkButtonMode(), Mode::endCall);

    userSays(u"I keep coming back to the idea of moving somewhere quieter by the sea."_s);
    ASSERT_TRUE(spinUntil([&] { return record(conversation) && !record(conversation)->turns.empty(); }, 20s));
    ASSERT_TRUE(peer_->control(u"say"_s, {{u"text"_s, u"Tell me more."_s}}));
    ASSERT_TRUE(spinUntil([&] { return record(conversation)->turns.size() >= 2; }, 20s));

    store.handlePrimaryTalkButton();
    EXPECT_EQ(store.talkButtonMode(), Mode::ended);
    ASSERT_TRUE(spinUntil([&] { return !store.hasActiveCall(); }, 20s));
    ASSERT_TRUE(spinUntil([&] { return !store.tree()->timeline.empty() && !store.tree()->reviewing; }, 30s));

    EXPECT_TRUE(record(conversation)->endedAt.has_value());
    EXPECT_EQ(record(conversation)->reviews.size(), 1U);
    EXPECT_EQ(store.screen(), WrenfalScreen::garden());
    EXPECT_EQ(store.talkButtonMode(), Mode::newStory);
    EXPECT_EQ(store.noticeKey(), std::nullopt);
    EXPECT_FALSE(store.tree()->timeline.front().insights.empty());

    const QJsonObject received = peer_->received();
    const QJsonArray reviews = received.value(u"reviews"_s).toArray();
    ASSERT_EQ(reviews.size(), 1);
    EXPECT_EQ(reviews.at(0).toObject().value(u"status"_s).toInt(), 200);
    const QJsonArray calls = received.value(u"calls"_s).toArray();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls.at(0).toObject().value(u"opening"_s).toString().contains(QString::fromStdString(conversation)));
}

TEST_F(PeerCallTest, LostCallStaysUnfinishedUntilTheSecondaryButtonEndsIt)
{
    // Without a live id a loss is not retried: the call closes as lost.
    ASSERT_TRUE(peer_->control(u"answer"_s, {{u"mode"_s, u"withoutLive"_s}}));
    WrenfalStore& store = startedStore();
    const std::string conversation = startTalking();
    ASSERT_FALSE(conversation.empty());
    userSays(u"Something I have been meaning to say for a long while now."_s);
    ASSERT_TRUE(spinUntil([&] { return record(conversation) && !record(conversation)->turns.empty(); }, 20s));

    ASSERT_TRUE(peer_->control(u"drop"_s, {{u"how"_s, u"terminate"_s}}));
    ASSERT_TRUE(spinUntil([&] { return !store.hasActiveCall() && store.screen() != WrenfalScreen::voice(); }, 30s));
    waitUntilIdle();
    EXPECT_EQ(store.noticeKey(), u"连接中断，交谈可能未完成"_s);
    EXPECT_EQ(store.talkButtonMode(), Mode::resumeCall);
    EXPECT_TRUE(store.showFinishPrevious());
    EXPECT_FALSE(record(conversation)->endedAt.has_value());

    store.finishPreviousCall();
    ASSERT_TRUE(spinUntil([&] { return !store.tree()->timeline.empty() && !store.tree()->reviewing; }, 30s));
    EXPECT_EQ(record(conversation)->reviews.size(), 1U);
    EXPECT_FALSE(store.showFinishPrevious());
}

TEST_F(PeerCallTest, ReviewRefusedOnceIsRetriedAtTheNextRefresh)
{
    const std::string first = addCall(10, 2, true, false);
    const std::string second = addCall(20, 2, true, false);
    ASSERT_TRUE(peer_->control(u"review"_s, {{u"status"_s, 500}, {u"count"_s, 1}}));

    WrenfalStore& store = startedStore();
    EXPECT_EQ(store.noticeKey(), u"回顾中断，下次打开时重试"_s);
    EXPECT_TRUE(record(first)->reviews.empty());
    EXPECT_EQ(peer_->received().value(u"reviews"_s).toArray().size(), 1);

    refresh();
    waitUntilIdle();
    EXPECT_EQ(record(first)->reviews.size(), 1U);
    EXPECT_EQ(record(second)->reviews.size(), 1U);
    EXPECT_EQ(store.noticeKey(), std::nullopt);
    // The service checks every key of every packet: all three were well formed.
    const QJsonArray reviews = peer_->received().value(u"reviews"_s).toArray();
    ASSERT_EQ(reviews.size(), 3);
    EXPECT_EQ(reviews.at(1).toObject().value(u"status"_s).toInt(), 200);
    EXPECT_EQ(reviews.at(2).toObject().value(u"status"_s).toInt(), 200);
}

} // namespace
} // namespace wrenfal::testing

int main(int argc, char** argv)
{
    qunsetenv("WRENFAL_SERVER_URL");
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return wrenfal::testing::ctestResult(RUN_ALL_TESTS());
}
