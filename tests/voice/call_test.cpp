// Real calls: the GStreamer engine against the reference service (libwebrtc)
// on 127.0.0.1, inside a private network namespace, with a private
// PulseAudio server for the microphone and the speaker.
#include "library/library.h"
#include "log_capture.h"
#include "reference_peer.h"
#include "service/api.h"
#include "service/wrenfal_api_service.h"
#include "spin_until.h"
#include "test_folder.h"
#include "voice/rtc/gst_media_engine.h"
#include "voice/voice_permission.h"
#include "voice/voice_session.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace wrenfal::testing {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Each test works with two conversations: this one is the one being called, and the other holds
// older history, so the tests can check that the service receives both.
constexpr char conversationId[] = "7d1e0c52-3b6f-4f0a-9c2d-5e8b1a4f6c30";
constexpr char otherId[] = "1f2e3d4c-5b6a-4978-8a6b-5c4d3e2f1a0b";
// These are the exact keys the session passes to its state callback. Tests compare the whole list
// of received keys, so a repeated, missing or reordered state fails them.
const QString talking = u"交谈中"_s;
const QString reconnecting = u"正在重新连接"_s;

// A missing report or counter reads as 0. A poll may therefore start before the service has
// decoded any audio: the condition just stays false instead of the JSON access throwing.
std::int64_t voicedMicrophoneFrames(const Json& call) {
    const auto audio = call.find("audio");
    if (audio == call.end() || !audio->contains("micVoicedFrames"))
        return 0;
    return (*audio)["micVoicedFrames"].get<std::int64_t>();
}

// What the process holds, from /proc/self.
struct Held {
    int descriptors = 0;
    int sockets = 0;
    int threads = 0;

    // Listing /proc/self/fd itself opens a descriptor, which is counted too. Each snapshot
    // includes it in the same way, so comparing two snapshots is unaffected.
    static Held now() {
        namespace fs = std::filesystem;
        Held held;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
            ++held.descriptors;
            // A descriptor is counted before its link is read. If the link can't be read, the path
            // comes back empty and the entry still counts as a descriptor, only not as a socket.
            if (fs::read_symlink(entry.path(), error).string().starts_with("socket:"))
                ++held.sockets;
        }
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task", error))
            ++held.threads;
        return held;
    }
    // Each count is compared separately, so a drop in one can't hide a rise in another. For
    // example, 40 descriptors with 6 sockets is not at most 41 descriptors with 5 sockets.
    bool atMost(const Held& other) const {
        return descriptors <= other.descriptors && sockets <= other.sockets && threads <= other.threads;
    }
    std::string text() const {
        return std::to_string(descriptors) + " descriptors, " + std::to_string(sockets) + " sockets, " +
               std::to_string(threads) + " threads";
    }
};

class CallTest : public ::testing::Test {
public:
    // The service and the engine are started once and shared by the whole suite. A failure here
    // does not fail the suite: it leaves a pointer null and the reason in why, and SetUp then
    // skips each test with that reason.
    static void SetUpTestSuite() {
        if (!std::getenv("PULSE_SERVER")) {
            why = "no PulseAudio server: run through tests/voice/with-pulse.sh";
            return;
        }
        peer = ReferencePeer::start(why);
        auto made = rtc::GstMediaEngine::create();
        if (!made) {
            why = made.error().message;
            peer.reset();
            return;
        }
        engine = made.value();
        engine->warmUpCertificate();
    }

    static void TearDownTestSuite() {
        // The tests have already dropped their sessions in TearDown, so nothing in the fixture
        // still uses the engine here. Resetting both explicitly releases them before static
        // destruction at process exit.
        peer.reset();
        engine.reset();
    }

    void SetUp() override {
        if (!peer || !engine)
            GTEST_SKIP() << why;
        // One service process serves every test, so settings such as a fixed live id or a refusal
        // period must not leak into the next one. Tests also count the received calls from zero.
        ASSERT_TRUE(peer->control("reset"));
        ASSERT_TRUE(library.saveName("Ada"));
        // Dated an hour back so that the conversation under test is the newer of the two. The
        // opening test relies on this order: it expects the called conversation first and this one
        // second.
        ASSERT_TRUE(library.begin(otherId, CallFocus::fresh(), std::chrono::system_clock::now() - 1h));
        ASSERT_TRUE(library.append(CallTurn{"old", "user", "An older thought", 0, 1}, otherId));
        ASSERT_TRUE(library.begin(conversationId, CallFocus::fresh(), std::chrono::system_clock::now()));
    }

    void TearDown() override {
        // The session's callbacks capture the fixture and write into its members, so the session
        // goes first. The service log is printed only for a failed test.
        session.reset();
        if (HasFailure() && peer)
            std::cerr << "reference peer log:\n" << peer->log() << "\n";
    }

    // Passing an engine replaces the shared one for this session only, which lets a test run a
    // call on a broken pipeline. With null the suite's engine is used.
    void makeSession(std::shared_ptr<rtc::MediaEngine> with = nullptr) {
        auto api = WrenfalAPI::make(peer->baseURL(), network);
        ASSERT_TRUE(api.ok());
        session = std::make_unique<VoiceSession>(
            CallSessionRequest{
                std::make_shared<const WrenfalAPIService>(api.value()), library, conversationId, u"sorrel"_s,
                [this](const QString& key) {
                    // The callbacks append to plain containers that the test body reads without a
                    // lock, so they must arrive on the application's main thread.
                    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                    states.push_back(key);
                },
                [this](CallCloseReason reason) {
                    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                    // Stored as true for a completed call and false for any other reason. Since
                    // each close adds an entry, comparing with {true} checks both the reason and
                    // that it came exactly once.
                    closes.push_back(reason == CallCloseReason::completed);
                    // Taken inside the callback, so the timing tests measure the close itself and
                    // not the moment a polling loop notices it.
                    closedAt = Clock::now();
                }},
            VoiceSessionParts{with ? with : engine, {}});
    }

    void startTalking() {
        makeSession();
        session->start();
        // Waiting for a close as well as a state makes a call that fails early stop the wait at
        // once. The comparison below then shows which of the two happened.
        ASSERT_TRUE(spinUntil([this] { return !states.empty() || !closes.empty(); }, 15s)) << "no state";
        ASSERT_EQ(states, QStringList{talking});
        // Our side may open before the service has seen the channel (RFC 8832 lets the opener send at once).
        ASSERT_TRUE(spinUntil([this] { return peerChannelOpen(); }, 5s));
    }

    // Asks the service for a fresh record on every poll and looks at the latest call, so an
    // earlier call's open channel does not count.
    bool peerChannelOpen() {
        const Json calls = peer->received()["calls"];
        return !calls.empty() && calls.back()["state"]["channel"] == "open";
    }

    // Expects the only close so far to be a completed one. It can therefore succeed once per test,
    // unless closes is cleared between calls, as the ten-call test does.
    void endCall() {
        session->end();
        ASSERT_TRUE(spinUntil([this] { return !closes.empty(); }, 5s));
        EXPECT_EQ(closes, std::vector<bool>{true});
    }

    Json currentCall() { return peer->received()["calls"].back(); }

    // Returns a copy of the turns, and an empty list when the library has no such conversation, so
    // it can be polled before anything is stored.
    std::vector<CallTurn> storedTurns() const {
        for (const auto& call : library.calls())
            if (call.conversation == conversationId)
                return call.turns;
        return {};
    }

    static inline std::unique_ptr<ReferencePeer> peer;
    static inline std::shared_ptr<rtc::GstMediaEngine> engine;
    static inline std::string why;

    // The order of these members matters: the library is built from the folder's path, and members
    // are destroyed in reverse, so the session goes before the network manager, the library and
    // the lists its callbacks fill.
    TestFolder folder;
    WrenfalLibrary library{folder.path()};
    QNetworkAccessManager network;
    QStringList states;
    std::vector<bool> closes;
    Clock::time_point closedAt;
    std::unique_ptr<VoiceSession> session;
};

TEST_F(CallTest, OpeningSequenceArrivesInflatedAndInOrder) {
    startTalking();
    const Json call = currentCall();
    const auto& messages = call["messages"];
    // Three binary messages carry the opening and one turns message for each of the two
    // conversations from SetUp. The text message marks the end, so it must come last.
    ASSERT_EQ(messages.size(), 4u) << messages.dump();
    for (int i : {0, 1, 2})
        EXPECT_EQ(messages[i]["kind"], "binary");
    EXPECT_EQ(messages[3], (Json{{"kind", "text"}, {"text", R"({"type":"complete"})"}}));
    EXPECT_TRUE(call["errors"].empty()) << call["errors"].dump();

    // The service keeps the opening as text after unpacking the binary message, so a successful
    // parse here also shows that the payload was packed in a form the service can read.
    const Json opening = Json::parse(call["opening"].get<std::string>());
    EXPECT_EQ(opening["type"], "open");
    EXPECT_EQ(opening["voice"], "sorrel");
    EXPECT_EQ(opening["name"], "Ada");
    EXPECT_EQ(opening["conversation"], conversationId);
    EXPECT_EQ(opening["calls"].size(), 2u);
    const std::string sdp = opening["sdp"];
    EXPECT_TRUE(sdp.starts_with("v=0")) << sdp;
    EXPECT_NE(sdp.find("a=candidate:"), std::string::npos) << "candidates travel inside the offer";
    EXPECT_NE(sdp.find("127.0.0.1"), std::string::npos);
    EXPECT_NE(sdp.find("useinbandfec=1"), std::string::npos) << "the app decodes in-band FEC";

    // The called conversation comes first and the hour-old one second. The second must bring its
    // stored text along, not just its id.
    ASSERT_EQ(call["turns"].size(), 2u);
    EXPECT_EQ(Json::parse(call["turns"][0].get<std::string>())["conversation"], conversationId);
    const Json older = Json::parse(call["turns"][1].get<std::string>());
    EXPECT_EQ(older["conversation"], otherId);
    EXPECT_EQ(older["turns"][0]["text"], "An older thought");
    endCall();
}

TEST_F(CallTest, DeltasBecomeTurnsWithTheLiveIdAndEveryEventIsRelayedByteForByte) {
    ASSERT_TRUE(peer->control("answer", {{"live", "live-fixed"}}));
    startTalking();
    // The uneven spaces make the text sensitive to any rewriting: parsing and serializing it again
    // would remove them. Only passing on the received characters unchanged can match the expected
    // string below.
    const std::string odd = R"({ "type" : "response.created",  "response":{"id":"r/1","text":"é"} })";
    // The messages are spaced 50 ms apart to fix their order: a user delta, an unrelated event, an
    // assistant delta, then text that is not JSON. Only the two deltas may become turns.
    ASSERT_TRUE(
        peer->control("events", {{"events", Json::array({{{"event",
                                                           {{"type", "session.input_transcript.delta"},
                                                            {"delta", "Hi"},
                                                            {"start_ms", 120},
                                                            {"end_ms", 480}}}},
                                                         {{"atMs", 50}, {"text", odd}},
                                                         {{"atMs", 100},
                                                          {"event",
                                                           {{"type", "session.output_transcript.delta"},
                                                            {"delta", " Hello"},
                                                            {"start_ms", 1.5},
                                                            {"end_ms", 2.25}}}},
                                                         {{"atMs", 150}, {"text", "not json"}}})}}));
    // Four messages go out but only three are expected back, because the one that is not JSON must
    // not be relayed.
    ASSERT_TRUE(spinUntil([this] { return currentCall()["events"].size() >= 3; }, 5s))
        << currentCall()["sent"].dump();
    // The leading space of " Hello" and the fractional times 1.5 and 2.25 must survive storing.
    // Trimming the delta or rounding the times to whole milliseconds would fail here.
    EXPECT_EQ(storedTurns(), (std::vector<CallTurn>{{"live-fixed", "user", "Hi", 120, 480},
                                                    {"live-fixed", "assistant", " Hello", 1.5, 2.25}}));

    const Json call = currentCall();
    std::vector<std::string> expected;
    // The expected relay is built from what the service says it sent over the channel, with the
    // raw text pasted into the wrapper. The comparison with the received events therefore checks
    // order as well as bytes.
    for (const auto& sent : call["sent"])
        if (sent["to"] == "channel" && sent["text"] != "not json")
            expected.push_back(R"({"type":"event","event":)" + sent["text"].get<std::string>() + "}");
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(call["events"].get<std::vector<std::string>>(), expected);
    EXPECT_EQ(call["answer"]["live"], "live-fixed");
    endCall();
}

TEST_F(CallTest, SendReachesTheServiceDataChannelAsCompactJson) {
    startTalking();
    ASSERT_TRUE(peer->control(
        "send",
        {{"event",
          Json::parse(
              R"({ "type": "response.create", "response": {"modalities": ["audio"], "n": 2.5} })")}}));
    // The spaces are gone, but the key order and the 2.5 are kept. A JSON type that sorts its keys
    // would put "response" before "type" and fail to match.
    const std::string compact = R"({"type":"response.create","response":{"modalities":["audio"],"n":2.5}})";
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto channel = currentCall()["channel"];
            // Searched for rather than compared by position, since the channel may carry other
            // messages too.
            return std::find(channel.begin(), channel.end(), compact) != channel.end();
        },
        5s))
        << currentCall()["channel"].dump();
    endCall();
}

TEST_F(CallTest, HangupEndsTheCallAboutOneSecondAfterTheServiceAudioStops) {
    startTalking();
    ASSERT_TRUE(peer->control("say", {{"text", "Let us stop here for today. Thank you for the talk."}}));
    // The voice must be audible before the hangup is requested. Otherwise there would be nothing
    // left to finish, and the test could not tell waiting for the voice from closing at once.
    ASSERT_TRUE(spinUntil([this] { return session->currentLevel() > 0.01; }, 5s))
        << "the service's voice is not heard";
    const auto askedAt = Clock::now();
    ASSERT_TRUE(peer->control("hangup"));

    Clock::time_point lastLoud = askedAt;
    ASSERT_TRUE(spinUntil(
        [&] {
            // The limit is lower than the 0.01 that proved the voice was heard, so the quiet tail
            // of a word still counts as voice. The time is refreshed on each poll until the close
            // arrives.
            if (session->currentLevel() > 0.005)
                lastLoud = Clock::now();
            return !closes.empty();
        },
        25s));
    EXPECT_EQ(closes, std::vector<bool>{true});
    // If the last loud poll came at 4.0 s and the close at 5.1 s, this is 1.1 s: above the lower
    // limit of 0.8 s and, with patience() at 1, below the upper one of 2.0 s.
    const double afterVoice = std::chrono::duration<double>(closedAt - lastLoud).count();
    EXPECT_GT(lastLoud, askedAt + 500ms) << "the call waited for the voice to finish";
    EXPECT_GE(afterVoice, 0.8);
    // Quiet is heard through the meter's samples, which a busy machine delays.
    EXPECT_LE(afterVoice, 2.0 * double(patience()));
    // The test never calls end() here, so this message shows that the session itself asked the
    // service to close after the hangup.
    const auto channel = currentCall()["channel"];
    EXPECT_NE(std::find(channel.begin(), channel.end(), R"({"type":"session.close"})"), channel.end());
}

TEST_F(CallTest, SocketDropDuringTheCallReconnectsAndTalksAgain) {
    ASSERT_TRUE(peer->control("answer", {{"live", "live-drop"}}));
    startTalking();
    ASSERT_TRUE(
        peer->control("events", {{"events", Json::array({{{"event",
                                                           {{"type", "session.input_transcript.delta"},
                                                            {"delta", "before the drop"},
                                                            {"start_ms", 1},
                                                            {"end_ms", 2}}}}})}}));
    // The turn must be in the library before the socket drops. Otherwise the delta could be lost
    // with the connection, and the second opening would have nothing to resend.
    ASSERT_TRUE(spinUntil([this] { return storedTurns().size() == 1; }, 5s));
    ASSERT_TRUE(peer->control("drop", {{"how", "terminate"}}));
    ASSERT_TRUE(spinUntil([this] { return states.size() >= 3 || !closes.empty(); }, 15s))
        << states.join(u',').toStdString();
    EXPECT_EQ(states, (QStringList{talking, reconnecting, talking}));
    EXPECT_TRUE(closes.empty());

    const Json received = peer->received();
    ASSERT_EQ(received["calls"].size(), 2u);
    // On the second call the called conversation again comes first, now with the turn spoken
    // before the drop and the live id it was stored under.
    const Json again = Json::parse(received["calls"][1]["turns"][0].get<std::string>());
    ASSERT_EQ(again["turns"].size(), 1u);
    EXPECT_EQ(again["turns"][0]["text"], "before the drop");
    EXPECT_EQ(again["turns"][0]["live"], "live-drop");
    endCall();
}

TEST_F(CallTest, TenCallsInOneProcessGiveBackWhatTheFirstTook) {
    std::optional<Held> afterFirst;
    for (int call = 0; call < 10; ++call) {
        SCOPED_TRACE("call " + std::to_string(call + 1));
        // Both lists start empty for every round because startTalking and endCall compare them as
        // a whole: a leftover state or close from the previous call would fail the next one.
        states.clear();
        closes.clear();
        startTalking();
        endCall();
        session.reset();
        if (!afterFirst) {
            // Let the first call's leftovers (a closing socket, idle pool threads) settle.
            spinUntil([] { return false; }, 2s);
            // The baseline is taken after the first call and not before it, so what the process
            // sets up once on first use is not mistaken for something each call leaves behind.
            afterFirst = Held::now();
        }
    }
    Held last = Held::now();
    // Descriptors and threads are released some time after a session is gone, so the count is
    // repeated for up to 10 s instead of being compared once.
    EXPECT_TRUE(spinUntil(
        [&] {
            last = Held::now();
            return last.atMost(*afterFirst);
        },
        10s))
        << "after the first call: " << afterFirst->text() << "; after ten: " << last.text();
}

TEST_F(CallTest, FrozenServiceIsNoticedWithinSecondsAndTheCallReconnectsWhenItThaws) {
    ASSERT_TRUE(peer->control("answer", {{"live", "live-frozen"}}));
    startTalking();
    const auto frozenAt = Clock::now();
    // The freeze lasts longer than the 7 s allowed for noticing it, so the loss must be found
    // while the service is still silent. A path counts as lost after 2.5 s + 4 s = 6.5 s, which
    // leaves half a second to spare.
    ASSERT_TRUE(peer->control("freeze", {{"ms", 9000}}));
    ASSERT_TRUE(spinUntil([this] { return states.size() >= 2 || !closes.empty(); }, 20s))
        << "a frozen service goes unnoticed";
    const auto noticedAt = Clock::now();
    EXPECT_EQ(states, (QStringList{talking, reconnecting}));
    EXPECT_LT(noticedAt - frozenAt, 7s);
    ASSERT_TRUE(spinUntil([this] { return states.size() >= 3 || !closes.empty(); }, 20s));
    EXPECT_EQ(states, (QStringList{talking, reconnecting, talking}));
    endCall();
}

TEST_F(CallTest, QuietServiceSendingOnlyRtcpAndIceChecksStaysTalkingAndIsHeardAgain) {
    startTalking();
    ASSERT_TRUE(peer->control("quiet", {{"quiet", true}}));
    ASSERT_EQ(currentCall()["quiet"], true);
    // RTCP alone comes every 2.5–7.5 s, and a path silent for 2.5 s + 4 s is
    // lost: without the ICE checks, one of about four such gaps in 20 s is too long.
    spinUntil([this] { return states.size() > 1 || !closes.empty(); }, 20s);
    EXPECT_EQ(states, QStringList{talking});
    EXPECT_TRUE(closes.empty());
    // Without audio from the service the meter must read exactly zero, not just a low value.
    EXPECT_EQ(session->currentLevel(), 0.0);

    ASSERT_TRUE(peer->control("quiet", {{"quiet", false}}));
    ASSERT_TRUE(peer->control("say", {{"text", "I am back, can you hear me?"}}));
    EXPECT_TRUE(spinUntil([this] { return session->currentLevel() > 0.01; }, 5s));
    EXPECT_EQ(peer->received()["calls"].size(), 1u) << "the same call goes on";
    endCall();
}

TEST_F(CallTest, EndClosesAsCompletedOnceTheServiceConfirms) {
    startTalking();
    const auto endedAt = Clock::now();
    endCall();
    EXPECT_LT(closedAt - endedAt, 2s) << "session.closed ends the call before the 3 s grace";
    const auto channel = currentCall()["channel"];
    EXPECT_NE(std::find(channel.begin(), channel.end(), R"({"type":"session.close"})"), channel.end());
    // onClose comes once.
    spinUntil([] { return false; }, 500ms);
    EXPECT_EQ(closes.size(), 1u);
}

TEST_F(CallTest, LevelIsAboveZeroWhileTheServiceSpeaksAndZeroAfterTheCall) {
    startTalking();
    // Checked before the service is told to speak, so that the rise below can only come from the
    // speech and not from noise already on the meter.
    EXPECT_LT(session->currentLevel(), 0.005);
    ASSERT_TRUE(peer->control("say", {{"text", "I am speaking now, can you hear me?"}}));
    EXPECT_TRUE(spinUntil([this] { return session->currentLevel() > 0.01; }, 5s));
    endCall();
    // The session object still exists after its call has ended, so the level can still be read and
    // must not keep its last value.
    EXPECT_EQ(session->currentLevel(), 0.0);
}

TEST_F(CallTest, LevelFallsToZeroWhenTheServiceAudioStopsMidWord) {
    startTalking();
    ASSERT_TRUE(peer->control("say", {{"text", "I am going to keep on talking for quite a while, so that the "
                                               "sound is still playing when everything stops at once."}}));
    ASSERT_TRUE(spinUntil([this] { return session->currentLevel() > 0.01; }, 5s));
    // At 3 s the freeze is shorter than the 6.5 s after which a path is lost. The level must
    // therefore fall because the audio stopped, not because a reconnection reset the meter.
    ASSERT_TRUE(peer->control("freeze", {{"ms", 3000}}));
    EXPECT_TRUE(spinUntil([this] { return session->currentLevel() == 0.0; }, 2s))
        << "the level stays at " << session->currentLevel();
    EXPECT_EQ(states, QStringList{talking}) << "measured before the path counts as lost";
    spinUntil([] { return false; }, 1500ms); // let the service thaw before it is told to reset
}

TEST_F(CallTest, MicrophoneAudioReachesTheService) {
    const QString wav = QString::fromStdString((folder.path() / "speech.wav").string());
    QProcess espeak;
    espeak.start(u"espeak-ng"_s, {u"-w"_s, wav, u"Hello there, this is the microphone speaking."_s});
    if (!espeak.waitForFinished(15000) || espeak.exitCode() != 0)
        GTEST_SKIP() << "espeak-ng is not available";
    startTalking();
    QProcess play;
    // Speech played into this sink comes out of the server's default microphone source, so it
    // takes the same way into the call as a real recording.
    play.start(u"paplay"_s, {u"-d"_s, u"micfeed"_s, wav});
    // More than 20 voiced frames are required, so a click or a few misjudged frames at the start
    // don't pass for speech.
    EXPECT_TRUE(spinUntil([this] { return voicedMicrophoneFrames(currentCall()) > 20; }, 10s))
        << currentCall()["audio"].dump();
    play.waitForFinished(10000);
    endCall();
}

// Counts every microphone frame the service received, voiced or silent. The mute tests use it as a
// clock that advances only while audio keeps arriving, so a stopped track can't pass for a silent
// one.
std::int64_t microphoneFrames(const Json& call) {
    const auto audio = call.find("audio");
    if (audio == call.end() || !audio->contains("micFrames"))
        return 0;
    return (*audio)["micFrames"].get<std::int64_t>();
}

// Speech for the microphone, long enough to outlast a mute and an unmute; empty when espeak-ng is missing.
QString longSpeech(const TestFolder& folder) {
    const QString wav = QString::fromStdString((folder.path() / "long-speech.wav").string());
    QProcess espeak;
    espeak.start(u"espeak-ng"_s,
                 {u"-w"_s, wav,
                  u"I am talking into the microphone now, and I will keep on talking for a good while, "
                  "through a mute and after it, so that the service can tell when it hears me and when it "
                  "hears nothing at all. One, two, three, four, five, six, seven, eight, nine, ten. "
                  "Eleven, twelve, thirteen, fourteen, fifteen, sixteen, seventeen, eighteen, nineteen."_s});
    return espeak.waitForFinished(15000) && espeak.exitCode() == 0 ? wav : QString();
}

TEST_F(CallTest, MutedMicrophoneReachesTheServiceAsSilenceAndUnmuteBringsItBackOnTheSameCall) {
    const QString wav = longSpeech(folder);
    if (wav.isEmpty())
        GTEST_SKIP() << "espeak-ng is not available";
    startTalking();
    QProcess play;
    play.start(u"paplay"_s, {u"-d"_s, u"micfeed"_s, wav});
    // The speech must be getting through before the mute. Without this, silence afterwards would
    // prove nothing.
    ASSERT_TRUE(spinUntil([this] { return voicedMicrophoneFrames(currentCall()) > 20; }, 10s))
        << currentCall()["audio"].dump();

    session->setMuted(true);
    // What was on its way when the track went quiet arrives first; then a second and a half of what the
    // service receives carries no voice.
    const std::int64_t mutedAt = microphoneFrames(currentCall());
    // The 150 frames awaited below stand for a second and a half, so a frame is 10 ms and these 30
    // give about 0.3 s for speech already on its way to arrive.
    ASSERT_TRUE(spinUntil([&] { return microphoneFrames(currentCall()) > mutedAt + 30; }, 10s));
    const std::int64_t voicedWhileMuted = voicedMicrophoneFrames(currentCall());
    const std::int64_t settled = microphoneFrames(currentCall());
    ASSERT_TRUE(spinUntil([&] { return microphoneFrames(currentCall()) > settled + 150; }, 10s))
        << "the service keeps receiving the muted track: " << currentCall()["audio"].dump();
    // Not one voiced frame may be added in those 150, while the total had to keep growing for the
    // wait to end. Together they show a track that is sent but silent.
    EXPECT_EQ(voicedMicrophoneFrames(currentCall()), voicedWhileMuted) << currentCall()["audio"].dump();
    // The quiet service's decoded silence is all the meter has left, far below any voice.
    EXPECT_LT(session->currentLevel(), 1e-4) << "the meter hears the muted microphone as silence";

    session->setMuted(false);
    // The speech is still playing from before the mute, so the voiced count can rise again without
    // starting another playback.
    EXPECT_TRUE(spinUntil([&] { return voicedMicrophoneFrames(currentCall()) > voicedWhileMuted + 20; }, 10s))
        << currentCall()["audio"].dump();
    EXPECT_EQ(states, QStringList{talking}) << "no reconnection";
    EXPECT_EQ(peer->received()["calls"].size(), 1u) << "no second offer";
    play.kill();
    play.waitForFinished(5000);
    endCall();
}

TEST_F(CallTest, ChosenMicrophoneIsTheOneRecorded) {
    const QString wav = longSpeech(folder);
    if (wav.isEmpty())
        GTEST_SKIP() << "espeak-ng is not available";
    // The silent source of the private server (tests/voice/with-pulse.sh), not the default one the speech
    // plays into.
    auto api = WrenfalAPI::make(peer->baseURL(), network);
    ASSERT_TRUE(api.ok());
    // Built by hand because makeSession does not fill the request's last field, the chosen
    // microphone. The steps after it repeat startTalking for this session.
    session = std::make_unique<VoiceSession>(
        CallSessionRequest{
            std::make_shared<const WrenfalAPIService>(api.value()), library, conversationId, u"sorrel"_s,
            [this](const QString& key) { states.push_back(key); },
            [this](CallCloseReason reason) { closes.push_back(reason == CallCloseReason::completed); },
            u"keepalive"_s},
        VoiceSessionParts{engine, {}});
    session->start();
    ASSERT_TRUE(spinUntil([this] { return !states.empty() || !closes.empty(); }, 15s));
    ASSERT_EQ(states, QStringList{talking});
    ASSERT_TRUE(spinUntil([this] { return peerChannelOpen(); }, 5s));
    QProcess play;
    play.start(u"paplay"_s, {u"-d"_s, u"micfeed"_s, wav});
    const std::int64_t from = microphoneFrames(currentCall());
    // The 200 further frames, about 2 s, must arrive while the speech is playing. Zero voiced
    // frames then means that the silent source was recorded, and not that no audio came at all.
    ASSERT_TRUE(spinUntil([&] { return microphoneFrames(currentCall()) > from + 200; }, 10s))
        << currentCall()["audio"].dump();
    EXPECT_EQ(voicedMicrophoneFrames(currentCall()), 0) << currentCall()["audio"].dump();
    play.kill();
    play.waitForFinished(5000);
    endCall();
}

TEST_F(CallTest, MicrophoneDoesNotOverrunWhileTheCallIsSetUp) {
    // Capturing starts before the call does, so that warnings logged during its setup are
    // included.
    const LogCapture log;
    startTalking();
    spinUntil([] { return false; }, 300ms);
    endCall();
    // The text searched for is the warning that GStreamer's audio sources give when recorded
    // samples were not read in time and had to be dropped.
    for (const QString& line : log.all())
        EXPECT_FALSE(line.contains(u"Can't record audio fast enough"_s)) << line.toStdString();
}

TEST_F(CallTest, RefusedSocketEndsTheCallAsFailedAtOnce) {
    // The refusal outlasts the 3 s limit checked below, so the call can't pass by connecting
    // later.
    ASSERT_TRUE(peer->control("refuse", {{"ms", 10000}}));
    makeSession();
    const auto started = Clock::now();
    session->start();
    ASSERT_TRUE(spinUntil([this] { return !closes.empty(); }, 10s));
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_LT(closedAt - started, 3s) << "a refused socket is a loss, not a wait for the time-out";
    // The reconnecting state is for a call that has already been talking. A call that never
    // connected goes straight to its close without reporting any state.
    EXPECT_TRUE(states.isEmpty());
}

TEST_F(CallTest, MessageAbove4MiBFailsTheSocketAndTheCallReconnects) {
    ASSERT_TRUE(peer->control("answer", {{"live", "live-big"}}));
    startTalking();
    // The filler alone is 4,194,304 bytes, exactly 4 MiB. The 26 bytes of JSON around it bring the
    // message to 4,194,330, just over the limit.
    const std::string big = R"({"type":"send","event":")" + std::string(4 * 1024 * 1024, 'x') + R"("})";
    ASSERT_TRUE(peer->control("act", {{"actions", Json::array({{{"socketText", big}}})}}));
    ASSERT_TRUE(spinUntil([this] { return states.size() >= 3 || !closes.empty(); }, 15s))
        << states.join(u',').toStdString();
    EXPECT_EQ(states, (QStringList{talking, reconnecting, talking}));
    endCall();
}

TEST_F(CallTest, MissingElementEndsTheCallAsFailedWithoutContactingTheService) {
    // Creating the engine succeeds even though its source element does not exist. The error
    // appears only when a call is started, and must then reach the close callback without a call
    // arriving at the service.
    auto broken = rtc::GstMediaEngine::create({"wrenfal-no-such-source", "pulsesink"});
    ASSERT_TRUE(broken.ok());
    makeSession(broken.value());
    session->start();
    ASSERT_TRUE(spinUntil([this] { return !closes.empty(); }, 5s));
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_TRUE(states.isEmpty());
    EXPECT_TRUE(peer->received()["calls"].empty());
}

// Points PulseAudio clients at a server that does not exist, for one scope.
class NoSoundServer {
public:
    NoSoundServer()
        : saved_(qgetenv("PULSE_SERVER")) {
        // The variable belongs to the whole process, so every PulseAudio connection opened during
        // the scope is affected. Declare the object before starting the call, and let it go out of
        // scope so that the following tests find the real server again.
        qputenv("PULSE_SERVER", "unix:/nonexistent/wrenfal/native");
    }
    ~NoSoundServer() { qputenv("PULSE_SERVER", saved_); }

private:
    QByteArray saved_;
};

TEST_F(CallTest, NoSoundServerEndsTheCallAsFailed) {
    NoSoundServer gone;
    // The shared engine was created while the real server was reachable, so this covers sound that
    // disappears between creating the engine and starting a call.
    makeSession();
    session->start();
    ASSERT_TRUE(spinUntil([this] { return !closes.empty(); }, 20s));
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_TRUE(states.isEmpty());
}

TEST_F(CallTest, MicrophonePermissionFollowsTheCaptureSources) {
    std::optional<VoicePermission::Value> answer;
    // The test body can't use co_await itself, so this small coroutine stores the result for the
    // polling below. It reads its capture through the lambda, which must therefore stay alive
    // until the request has finished.
    auto ask = [&answer]() -> QCoro::Task<> {
        answer = co_await VoicePermission::request();
    };
    ask();
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, 10s));
    EXPECT_EQ(*answer, VoicePermission::granted);

    NoSoundServer gone;
    // Cleared so that the next wait can't be satisfied by the first answer. The second request
    // must look at the sources again, since its result has to change from granted to noDevice.
    answer.reset();
    ask();
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, 10s));
    EXPECT_EQ(*answer, VoicePermission::noDevice);
}

} // namespace
} // namespace wrenfal::testing
