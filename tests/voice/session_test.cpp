// The voice session's state machine with a scripted engine, a scripted
// service socket and a manual clock: every test here controls time.
#include "inflate.h"
#include "library/library.h"
#include "manual_queue.h"
#include "private_tmpfs.h"
#include "scripted_engine.h"
#include "scripted_socket.h"
#include "service/api.h"
#include "service/call_packet.h"
#include "service/wrenfal_api_service.h"
#include "test_folder.h"
#include "voice/voice_session_core.h"

#include <QNetworkAccessManager>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace wrenfal::testing {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using rtc::DataChannelState;
using rtc::PeerConnectionState;

constexpr char conversationId[] = "5c0f3c9e-8a51-4d0c-9b8e-2f4a6f1d7a10";
constexpr char otherId[] = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// A remote voice at `rms` until `until` (seconds of queue time), silence after;
// the microphone is silent throughout.
std::function<rtc::StatisticsReport()> remoteVoice(const ManualQueue& queue, double rms, double until = 1e9) {
    // The counters are cumulative, as in WebRTC statistics, so loudness is the root of energy
    // gained over duration gained. At rms 0.25, a step of 0.05 s adds 0.003125 of energy; divided
    // by 0.05 that is 0.0625, whose root is 0.25. The queue is captured by reference and must
    // outlive the function.
    return [&queue, rms, until] {
        const double t = std::chrono::duration<double>(queue.elapsed()).count();
        // Past `until` the energy stands still while the duration keeps growing, which reads as
        // silence. With until at 7, the energy at 8 s is still rms * rms * 7.
        const double loud = std::min(t, until);
        rtc::StatisticsReport report;
        report["inbound"] = {"inbound-rtp",
                             {{"kind", std::string("audio")},
                              {"totalAudioEnergy", rms * rms * loud},
                              {"totalSamplesDuration", t}}};
        report["microphone"] = {
            "media-source",
            {{"kind", std::string("audio")}, {"totalAudioEnergy", 0.0}, {"totalSamplesDuration", t}}};
        return report;
    };
}

PeerScript scriptWith(std::function<void(PeerScript&)> change) {
    PeerScript script;
    change(script);
    return script;
}

// Members are public: the tables of cases below reach into the fixture.
class VoiceSessionTest : public ::testing::Test {
public:
    // Stores two calls, the other one an hour older, so that an opening has more than one dialogue
    // to carry and an order to keep.
    void SetUp() override {
        ASSERT_TRUE(library.saveName("Ada"));
        ASSERT_TRUE(library.begin(otherId, CallFocus::fresh(), std::chrono::system_clock::now() - 1h));
        ASSERT_TRUE(library.begin(conversationId, CallFocus::fresh(), std::chrono::system_clock::now()));
        make();
    }

    // Replaces the session but keeps the engine, the sockets and the recorded states and closes. A
    // test that calls it in a loop has to clear whatever it compares.
    void make(const QString& base = u"http://127.0.0.1:4317"_s, std::string microphone = {}) {
        auto api = WrenfalAPI::make(base, network);
        ASSERT_TRUE(api.ok());
        session = VoiceSessionCore::make({std::make_shared<const WrenfalAPIService>(api.value()), library,
                                          conversationId, u"alloy"_s,
                                          [this](const QString& key) { states.push_back(key.toStdString()); },
                                          [this](CallCloseReason reason) {
                                              // Keeps just whether the call completed, which is
                                              // all that most checks need; the exact reason goes
                                              // to the second list.
                                              closes.push_back(reason == CallCloseReason::completed);
                                              reasons.push_back(reason);
                                          },
                                          QString::fromStdString(microphone)},
                                         {engine, [this] { return sockets.session(); }, queue});
    }

    // start(), then the 0.3 s wait: the opening sequence is out.
    void startCall() {
        session->start();
        queue->runPending();
        queue->advance(300ms);
    }

    // Answers on the newest socket, so it needs a call whose opening has gone out. The id is
    // pasted into the JSON unescaped. Running the queue afterwards finishes the work the session
    // posted before a test looks at the result.
    void answer(const std::string& live = "live-1") {
        sockets.last().receive(R"({"type":"answer","sdp":"v=0 answer","live":")" + live + R"("})");
        queue->runPending();
    }

    void openChannel() {
        engine->last().channel->open();
        queue->runPending();
    }

    // A call that is talking, with an answer carrying `live`.
    void talk(const std::string& live = "live-1") {
        startCall();
        answer(live);
        openChannel();
    }

    // Plays an event from the service on the newest peer's data channel.
    void live(const std::string& bytes) {
        engine->last().channel->receive(bytes);
        queue->runPending();
    }

    // Reads the library anew on each call, so it shows what was stored and not what the session
    // holds in memory. A call that is not found looks the same as one without turns.
    std::vector<CallTurn> storedTurns() const {
        for (const auto& call : library.calls())
            if (call.conversation == conversationId)
                return call.turns;
        return {};
    }

    // Searches the channels of every attempt, not just the newest. Each peer must have got its
    // channel, since the pointer is followed unchecked.
    bool closeEventSent() const {
        for (const auto& peer : engine->peers)
            for (const auto& text : peer->channel->sent)
                if (text == R"({"type":"session.close"})")
                    return true;
        return false;
    }

    // Declared before the library, which is built from its path.
    TestFolder folder;
    WrenfalLibrary library{folder.path()};
    QNetworkAccessManager network;
    std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>();
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    ScriptedSockets sockets;
    std::vector<std::string> states;
    std::vector<bool> closes; // completed or not
    std::vector<CallCloseReason> reasons;
    // Declared last and so released first, while the library, queue, engine and sockets it works
    // with still exist.
    std::shared_ptr<VoiceSessionCore> session;
};

TEST_F(VoiceSessionTest, OpeningSequenceCarriesOfferVoiceAndEveryDialogueInOrder_WithManualClock) {
    session->start();
    queue->runPending();
    ASSERT_EQ(engine->peers.size(), 1u);
    auto& peer = engine->last();
    EXPECT_EQ(peer.trackOptions, (rtc::AudioTrackOptions{"microphone", {"voice"}, {true, true, true}}));
    EXPECT_EQ(peer.channel->label(), "oai-events");
    EXPECT_TRUE(sockets.sockets.empty()) << "the socket opens only after the 0.3 s wait";

    // Stopping at 299 ms and then adding 1 ms pins the wait to exactly 0.3 s.
    queue->advance(299ms);
    EXPECT_TRUE(sockets.sockets.empty());
    queue->advance(1ms);
    ASSERT_EQ(sockets.sockets.size(), 1u);
    const auto& socket = sockets.last();
    EXPECT_EQ(socket.request.url(), QUrl(u"ws://127.0.0.1:4317/call"_s));
    // 4 MiB, that is 4 * 1024 * 1024.
    EXPECT_EQ(socket.maxMessageSize, 4194304u);

    ASSERT_EQ(socket.sent.size(), 4u); // opening, two dialogues, complete
    const auto opening = inflateRaw(socket.sent[0].data);
    ASSERT_TRUE(socket.sent[0].binary && opening);
    const Json open = Json::parse(*opening);
    EXPECT_EQ(open["type"], "open");
    // The opening has to carry the description that was set locally, which the scripted peer
    // stores before it reports completion.
    EXPECT_EQ(open["sdp"], peer.local->sdp);
    EXPECT_EQ(open["voice"], "alloy");
    EXPECT_EQ(open["name"], "Ada");
    EXPECT_EQ(open["conversation"], conversationId);
    EXPECT_EQ(open["calls"].size(), 2u);

    std::vector<std::string> dialogues;
    // Messages 1 and 2 are the dialogues; the call being made must come before the one from an
    // hour ago.
    for (int i : {1, 2}) {
        ASSERT_TRUE(socket.sent[i].binary);
        const auto turns = inflateRaw(socket.sent[i].data);
        ASSERT_TRUE(turns);
        const Json packet = Json::parse(*turns);
        EXPECT_EQ(packet["type"], "turns");
        dialogues.push_back(packet["conversation"]);
    }
    EXPECT_EQ(dialogues, (std::vector<std::string>{conversationId, otherId}));
    EXPECT_EQ(socket.sent[3], (Frame{false, R"({"type":"complete"})"}));
    EXPECT_EQ(engine->configurations.front().loopbackPeer, true);

    // Byte for byte the messages of the packet built in memory.
    const auto packet = CallPacket::make(library, conversationId);
    ASSERT_TRUE(packet.ok());
    std::vector<QByteArray> expected{
        CallPacket::Opening::from(packet.value(), peer.local->sdp, "alloy").packed().value()};
    for (const auto& turns : packet.value().turns)
        expected.push_back(turns.packed().value());
    // One opening and two dialogues. The fourth message sent, "complete", is plain text and has no
    // counterpart in the packet.
    ASSERT_EQ(expected.size(), 3u);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(socket.sent[i].data, expected[i].toStdString()) << "message " << i;
}

TEST_F(VoiceSessionTest, LoopbackIsUsedOnlyForServicesOnThisMachine_WithManualClock) {
    const std::vector<std::pair<QString, bool>> cases = {
        {u"http://127.0.0.1:4317"_s, true},
        {u"http://localhost:8080"_s, true},
        {u"https://[::1]"_s, true},
        {u"https://companion.wrenfal.invalid"_s, false},
    };
    for (const auto& [base, loopback] : cases) {
        // Cleared for each address, so front() is the configuration of this round's session.
        engine->configurations.clear();
        make(base);
        session->start();
        queue->runPending();
        ASSERT_EQ(engine->configurations.size(), 1u);
        EXPECT_EQ(engine->configurations.front().loopbackPeer, loopback) << base.toStdString();
        session->shutdown();
    }
}

TEST_F(VoiceSessionTest, NoAnswerWithin18sClosesAsNotCompletedWithoutRetry_WithManualClock) {
    startCall();
    // startCall() has used 0.3 s, so this reaches 17.7 s and the next step exactly 18 s. The limit
    // counts from start(), not from the opening of the socket.
    queue->advance(17700ms - 300ms);
    EXPECT_TRUE(closes.empty());
    queue->advance(300ms);
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(sockets.last().cancelled);
    EXPECT_TRUE(engine->last().closed);
    EXPECT_FALSE(engine->last().observed());
    // The socket session itself must be released too, not merely its socket cancelled.
    EXPECT_EQ(sockets.sessionsAlive, 0);

    // A minute more would reveal a retry or a second close.
    queue->advance(60s);
    EXPECT_EQ(engine->peers.size(), 1u);
    EXPECT_EQ(closes.size(), 1u);
}

TEST_F(VoiceSessionTest,
       SlowOpeningThatKeepsMovingOutlastsThe18sAndTheBoundCountsFromItsLastProgress_WithManualClock) {
    startCall();
    // A large opening on a slow uplink: some of it leaves every 5 s, for 40 s in all.
    for (int i = 0; i < 8; ++i) {
        // No gap is longer than 5 s, yet the total of 40 s is more than twice the limit. The call
        // survives only if each report of progress restarts the count.
        queue->advance(5s);
        sockets.last().progress();
        queue->runPending();
    }
    EXPECT_TRUE(closes.empty());
    EXPECT_TRUE(states.empty()); // the connecting screen stays as it is
    answer();
    openChannel();
    EXPECT_EQ(states, std::vector<std::string>{"交谈中"});
    EXPECT_TRUE(closes.empty());
    session->shutdown();
}

TEST_F(VoiceSessionTest, OpeningThatStopsMovingEnds18sAfterItsLastProgress_WithManualClock) {
    startCall();
    queue->advance(10s);
    sockets.last().progress();
    queue->runPending();
    // Progress came at 10.3 s, which moves the limit to 28.3 s. This step ends at 28.2 s and the
    // next one on the limit.
    queue->advance(18s - 100ms);
    EXPECT_TRUE(closes.empty());
    queue->advance(100ms);
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_TRUE(sockets.last().cancelled);
}

TEST_F(VoiceSessionTest, NoPeerConnectionFinishesAsNotCompletedAtOnce_WithManualClock) {
    // The three ways to end up without a usable peer: no connection at all, no microphone track,
    // no data channel. Each must close the call with no time passing and before a socket is
    // opened.
    const std::vector<std::optional<PeerScript>> cases = {
        std::nullopt, scriptWith([](PeerScript& s) { s.refuseTrack = true; }),
        scriptWith([](PeerScript& s) { s.refuseChannel = true; })};
    for (const auto& script : cases) {
        closes.clear();
        engine->scripts = {script};
        make();
        session->start();
        queue->runPending();
        EXPECT_EQ(closes, std::vector<bool>{false});
        EXPECT_TRUE(sockets.sockets.empty());
    }
}

TEST_F(VoiceSessionTest, FailedOfferLeavesTheConnectTimeoutToEndTheCall_WithManualClock) {
    // With no offer there is no SDP to send, so no socket opens. Nothing is reported either, and
    // the call ends when the 18 s from start() are over.
    engine->scripts = {scriptWith([](PeerScript& s) { s.offerError = rtc::RtcError{"no offer"}; })};
    session->start();
    queue->advance(17s);
    EXPECT_TRUE(sockets.sockets.empty());
    EXPECT_TRUE(closes.empty());
    queue->advance(1s);
    EXPECT_EQ(closes, std::vector<bool>{false});
}

TEST_F(VoiceSessionTest, LossWithLiveIdReconnectsAfter1sWith12sTimeoutAndTalksAgain_WithManualClock) {
    talk("live-1");
    EXPECT_EQ(states, std::vector<std::string>{"交谈中"});
    live(R"({"type":"session.input_transcript.delta","delta":"Hi","start_ms":120,"end_ms":480})");

    // The answer carried a live id, so this loss is retried instead of closing the call.
    sockets.last().fail();
    queue->runPending();
    EXPECT_EQ(states, (std::vector<std::string>{"交谈中", "正在重新连接"}));
    EXPECT_TRUE(engine->last().closed);
    EXPECT_EQ(session->currentLevel(), 0.0);

    // 999 ms and then 1 ms pin the delay before the new attempt to exactly 1 s.
    queue->advance(999ms);
    EXPECT_EQ(engine->peers.size(), 1u);
    queue->advance(1ms);
    ASSERT_EQ(engine->peers.size(), 2u);

    // The second attempt waits 12 s, not 18 s, for its channel.
    queue->advance(300ms);
    ASSERT_EQ(sockets.sockets.size(), 2u);
    // Message 0 is the opening and message 1 the dialogue of the current call, which was empty
    // when the first attempt was made.
    const auto turns = inflateRaw(sockets.last().sent[1].data);
    ASSERT_TRUE(turns);
    const Json dialogue = Json::parse(*turns);
    ASSERT_EQ(dialogue["turns"].size(), 1u) << "turns stored before the loss travel with the next opening";
    EXPECT_EQ(dialogue["turns"][0]["text"], "Hi");

    // The attempt began 300 ms ago, so 11.7 s more completes its 12 s; this stops 1 ms short.
    queue->advance(11700ms - 1ms);
    EXPECT_EQ(states.size(), 2u);
    queue->advance(1ms);
    // An attempt that times out is a loss of its own, so reconnecting is announced a second time.
    EXPECT_EQ(states, (std::vector<std::string>{"交谈中", "正在重新连接", "正在重新连接"}));
    EXPECT_TRUE(closes.empty());

    // The retry delay of 1 s, then the 0.3 s before the socket opens.
    queue->advance(1s + 300ms);
    ASSERT_EQ(engine->peers.size(), 3u);
    answer("live-2");
    openChannel();
    EXPECT_EQ(states.back(), "交谈中");
    EXPECT_TRUE(closes.empty());
}

TEST_F(VoiceSessionTest, LossesPastThe25sWindowCloseAsNotCompleted_WithManualClock) {
    talk("live-1");
    const auto windowOpened = queue->now();
    sockets.last().fail(); // window: 25 s from here
    queue->runPending();
    // Attempt 2 connects at +1 s and times out at +13 s; attempt 3 at +14 s
    // times out at +26 s, past the window.
    queue->advance(25s);
    // The window has just run out, but the third attempt is still connecting. The window is judged
    // when a loss happens and does not end the call by itself.
    EXPECT_TRUE(closes.empty());
    EXPECT_EQ(engine->peers.size(), 3u);
    queue->advance(1s);
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_EQ(queue->now() - windowOpened, 26s);
    // Announced for the losses at 0 s and 13 s; the one at 26 s closes the call instead.
    EXPECT_EQ(std::count(states.begin(), states.end(), "正在重新连接"), 2);
}

TEST_F(VoiceSessionTest, WindowEndsExactly25sAfterTheFirstLoss_WithManualClock) {
    // Times of the last loss, counted from the first: 1 ms inside the window is still retried,
    // exactly 25 s is not.
    for (const auto& [secondLoss, retried] :
         std::vector<std::pair<SessionQueue::Clock::duration, bool>>{{24999ms, true}, {25000ms, false}}) {
        states.clear();
        closes.clear();
        make();
        talk("live-1");
        sockets.last().fail();
        queue->runPending();
        queue->advance(1300ms);
        sockets.last().fail(); // the second attempt's socket fails: a loss inside the window
        // The loss at 1.3 s starts attempt 3 at 2.3 s, which times out at 14.3 s. Attempt 4 starts
        // at 15.3 s and would last until 27.3 s, so it is the current one when the final loss
        // comes.
        queue->advance(secondLoss - 1300ms);
        engine->last().changeState(PeerConnectionState::failed);
        queue->runPending();
        EXPECT_EQ(closes, retried ? std::vector<bool>{} : std::vector<bool>{false}) << secondLoss.count();
    }
}

TEST_F(VoiceSessionTest, OpenChannelClosesTheWindowSoALaterLossOpensANewOne_WithManualClock) {
    talk("live-1");
    sockets.last().fail();
    queue->advance(1300ms);
    answer("live-1");
    openChannel();
    // By now the first loss is more than 25 s old. Had the open channel not closed that window,
    // the next loss would end the call.
    queue->advance(40s);
    sockets.last().fail();
    queue->runPending();
    EXPECT_EQ(states, (std::vector<std::string>{"交谈中", "正在重新连接", "交谈中", "正在重新连接"}));
    EXPECT_TRUE(closes.empty());
}

TEST_F(VoiceSessionTest, LossWithoutLiveIdClosesAsNotCompleted_WithManualClock) {
    startCall();
    // An answer without "live" is accepted and the call talks, but there is no id to reconnect
    // with, so the later loss is final.
    sockets.last().receive(R"({"type":"answer","sdp":"v=0 answer"})");
    queue->runPending();
    openChannel();
    engine->last().changeState(PeerConnectionState::failed);
    queue->runPending();
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_EQ(states, std::vector<std::string>{"交谈中"});
}

TEST_F(VoiceSessionTest, AnswerWithoutLiveEmptiesTheLiveIdOfLaterTurns_WithManualClock) {
    talk("live-1");
    live(R"({"type":"session.output_transcript.delta","delta":"One","start_ms":0,"end_ms":1})");
    // A second answer on the same connection is applied as well. Lacking an id, it must clear the
    // old one instead of leaving it in place for later turns.
    sockets.last().receive(R"({"type":"answer","sdp":"v=0 again"})");
    queue->runPending();
    live(R"({"type":"session.output_transcript.delta","delta":"Two","start_ms":2,"end_ms":3})");
    const auto turns = storedTurns();
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].live, "live-1");
    EXPECT_EQ(turns[1].live, "");
    EXPECT_EQ(engine->last().remoteDescription,
              (rtc::SessionDescription{rtc::SessionDescription::Type::answer, "v=0 again"}));
}

TEST_F(VoiceSessionTest, RejectedAnswerIsALoss_WithManualClock) {
    // The live id is taken over although the peer refuses the description that came with it.
    engine->scripts = {scriptWith([](PeerScript& s) { s.remoteError = rtc::RtcError{"bad answer"}; })};
    startCall();
    answer("live-1");
    // The live id is known, so the loss is retried.
    EXPECT_EQ(states, std::vector<std::string>{"正在重新连接"});
    EXPECT_TRUE(closes.empty());
}

TEST_F(VoiceSessionTest, DisconnectedPeerIsLostOnlyIfNotConnectedAgainWithin4s_WithManualClock) {
    talk();
    engine->last().changeState(PeerConnectionState::disconnected);
    queue->advance(2s);
    engine->last().changeState(PeerConnectionState::connected);
    // This ends 5 s after the disconnection. A 4 s timer that the reconnection had not cancelled
    // would have fired in this step.
    queue->advance(3s);
    EXPECT_EQ(states, std::vector<std::string>{"交谈中"});

    engine->last().changeState(PeerConnectionState::disconnected);
    // A new disconnection gets the full 4 s again, whatever the earlier one had used up.
    queue->advance(3999ms);
    EXPECT_EQ(states.size(), 1u);
    queue->advance(1ms);
    EXPECT_EQ(states.back(), "正在重新连接");
}

TEST_F(VoiceSessionTest, EndWhileTalkingSilencesBothWaysAndClosesAfter3sOrOnSessionClosed_WithManualClock) {
    for (const bool serviceConfirms : {false, true}) {
        closes.clear();
        make();
        talk();
        auto& peer = engine->last();
        // The session has to learn of the remote track before end(), or there would be nothing to
        // silence on that side.
        peer.addRemoteAudio();
        queue->runPending();

        session->end();
        EXPECT_FALSE(peer.microphone->enabled);
        EXPECT_FALSE(peer.remote->enabled);
        EXPECT_EQ(peer.channel->sent, std::vector<std::string>{R"({"type":"session.close"})"});
        EXPECT_TRUE(closes.empty());

        if (serviceConfirms) {
            queue->advance(500ms);
            live(R"({"type":"session.closed"})");
            EXPECT_EQ(closes, std::vector<bool>{true});
            // The last text sent to the service is still the one that ended the opening.
            EXPECT_EQ(sockets.last().texts().back(), R"({"type":"complete"})")
                << "session.closed is not relayed";
        } else {
            // Without a confirmation the call waits exactly 3 s: still open at 2999 ms, closed 1
            // ms later.
            queue->advance(2999ms);
            EXPECT_TRUE(closes.empty());
            queue->advance(1ms);
            EXPECT_EQ(closes, std::vector<bool>{true});
        }
        // Runs past the 3 s limit in both rounds, so a timer left over after the confirmation
        // would show up as a second close.
        queue->advance(10s);
        EXPECT_EQ(closes.size(), 1u);
        EXPECT_TRUE(peer.closed);
    }
}

TEST_F(VoiceSessionTest, LossesWhileEndingCloseAsCompleted_WithManualClock) {
    // A socket error is ignored while ending; a closed channel or failed peer ends the call at once.
    const std::vector<std::pair<std::string, std::function<void(VoiceSessionTest&)>>> cases = {
        {"socket error",
         [](VoiceSessionTest& t) {
             t.sockets.last().fail();
         }},
        {"channel closed",
         [](VoiceSessionTest& t) {
             t.engine->last().channel->close();
         }},
        {"peer failed",
         [](VoiceSessionTest& t) {
             t.engine->last().changeState(PeerConnectionState::failed);
         }},
    };
    for (const auto& [name, loss] : cases) {
        closes.clear();
        make();
        talk();
        session->end();
        loss(*this);
        queue->runPending();
        // The goodbye travels over the data channel, so losing the socket does not cut it short
        // and the call closes when the 3 s are over. The other two losses take that channel away
        // and leave nothing to wait for.
        if (name == "socket error") {
            EXPECT_TRUE(closes.empty()) << name;
            queue->advance(3s);
        }
        // The user had already asked to end, so no kind of loss turns the result into a failure.
        EXPECT_EQ(closes, std::vector<bool>{true}) << name;
    }
}

TEST_F(VoiceSessionTest, EndBeforeTheChannelOpensOrTwiceClosesOnceAtOnce_WithManualClock) {
    const std::vector<std::pair<std::string, std::function<void(VoiceSessionTest&)>>> cases = {
        {"before start",
         [](VoiceSessionTest&) {
         }},
        {"connecting",
         [](VoiceSessionTest& t) {
             t.startCall();
         }},
        {"answered",
         [](VoiceSessionTest& t) {
             t.startCall();
             t.answer();
         }},
        {"waiting to reconnect",
         [](VoiceSessionTest& t) {
             t.talk();
             t.sockets.last().fail();
             t.queue->runPending();
         }},
    };
    for (const auto& [name, before] : cases) {
        closes.clear();
        make();
        before(*this);
        session->end();
        // The second end() must not report a second close.
        session->end();
        EXPECT_EQ(closes, std::vector<bool>{true}) << name;
        // A start() after the end must do nothing. The 30 s are longer than the 18 s connect limit
        // and the 1 s retry delay, so a timer still alive would show itself.
        session->start();
        queue->advance(30s);
        EXPECT_EQ(closes, std::vector<bool>{true}) << name;
        // In none of these cases is there an open channel at the moment of end(), so there is
        // nowhere to send session.close.
        EXPECT_FALSE(closeEventSent()) << name;
    }
}

TEST_F(VoiceSessionTest, OlderAttemptsChangeNothing_WithManualClock) {
    talk("live-1");
    // Shared copies keep the old attempt's fakes at hand after the session has dropped them.
    auto oldPeer = engine->peers.front();
    auto oldSocket = sockets.sockets.front();
    oldSocket->fail();
    queue->runPending();
    queue->advance(1300ms); // attempt 2 is connecting, its socket open
    ASSERT_EQ(engine->peers.size(), 2u);
    const auto statesBefore = states;
    const auto sentBefore = sockets.last().sent;

    // From here on the first attempt delivers each kind of event late: answers, hang-up, sends,
    // channel messages, state changes and a remote track. The fakes still hold their original
    // callbacks, so the events do reach the session's code.
    oldSocket->receive(R"({"type":"answer","sdp":"v=0 stale","live":"stale"})");
    oldSocket->receive(R"({"type":"hangup"})");
    oldSocket->receive(R"({"type":"send","event":{"type":"stale"}})");
    oldSocket->fail();
    oldPeer->channel->open();
    oldPeer->channel->receive(
        R"({"type":"session.input_transcript.delta","delta":"stale","start_ms":1,"end_ms":2})");
    oldPeer->channel->receive(R"({"type":"session.closed"})");
    oldPeer->changeState(PeerConnectionState::failed);
    oldPeer->addRemoteAudio();
    // Long enough for a 1 s retry or a 4 s disconnection timer to act, while attempt 2, at 5.3 s
    // of its 12 s, does not time out by itself.
    queue->advance(5s);

    EXPECT_EQ(states, statesBefore);
    EXPECT_TRUE(closes.empty());
    EXPECT_TRUE(storedTurns().empty());
    EXPECT_FALSE(engine->last().remoteDescription);
    EXPECT_TRUE(engine->last().channel->sent.empty());
    EXPECT_EQ(sockets.last().sent, sentBefore);

    // The current attempt still works; its turns carry the live id of the first answer.
    answer("live-1");
    openChannel();
    live(R"({"type":"session.input_transcript.delta","delta":"fresh","start_ms":1,"end_ms":2})");
    ASSERT_EQ(storedTurns().size(), 1u);
    EXPECT_EQ(storedTurns()[0].live, "live-1");
}

TEST_F(VoiceSessionTest, TranscriptDeltasBecomeTurnsAndEveryEventIsRelayedVerbatim_WithManualClock) {
    startCall();
    // Before any answer: stored with an empty live id.
    live(R"({"type":"session.input_transcript.delta","delta":"Hi","start_ms":120,"end_ms":480})");
    answer("live-7");
    openChannel();
    // The odd spacing tells a verbatim relay from one that parses the event and writes it out
    // again.
    const std::string spaced =
        R"({ "type" : "session.output_transcript.delta", "delta":"你好 /x", "start_ms":1.5,"end_ms":2.25 })";
    live(spaced);
    // Without times, or with a delta that is not a string as on the next line, an event is no turn
    // but is still relayed.
    live(R"({"type":"session.input_transcript.delta","delta":"no times"})");
    live(R"({"type":"session.output_transcript.delta","delta":3,"start_ms":1,"end_ms":2})");
    live(R"({"type":"response.done","response":{"id":"r1"}})");
    // This and the next three are neither stored nor relayed: text that is not JSON, an array, a
    // type that is not a string, and a byte that is not valid UTF-8.
    live("not json");
    live(R"(["type"])");
    live(R"({"type":5})");
    live("{\"type\":\"x\",\"bad\":\"\xff\"}");

    EXPECT_EQ(storedTurns(), (std::vector<CallTurn>{{"", "user", "Hi", 120, 480},
                                                    {"live-7", "assistant", "你好 /x", 1.5, 2.25}}));
    const auto texts = sockets.last().texts();
    const std::vector<std::string> relayed(texts.begin() + 1, texts.end()); // after "complete"
    EXPECT_EQ(
        relayed,
        (std::vector<std::string>{
            R"({"type":"event","event":{"type":"session.input_transcript.delta","delta":"Hi","start_ms":120,"end_ms":480}})",
            R"({"type":"event","event":)" + spaced + "}",
            R"({"type":"event","event":{"type":"session.input_transcript.delta","delta":"no times"}})",
            R"({"type":"event","event":{"type":"session.output_transcript.delta","delta":3,"start_ms":1,"end_ms":2}})",
            R"({"type":"event","event":{"type":"response.done","response":{"id":"r1"}}})",
        }));
}

TEST_F(VoiceSessionTest, BinaryChannelMessagesAreReadLikeText_WithManualClock) {
    talk();
    engine->last().channel->receive(
        R"({"type":"session.input_transcript.delta","delta":"b","start_ms":0,"end_ms":1})", true);
    queue->runPending();
    EXPECT_EQ(storedTurns().size(), 1u);
}

TEST_F(VoiceSessionTest, TurnThatCannotBeStoredClosesAsNotCompletedWithoutRelay_WithManualClock) {
    talk();
    const auto file = folder.path() / "calls" / (std::string(conversationId) + ".jsonl");
    std::filesystem::remove(file);
    // A directory in the place of the call's file makes the append fail even for a user whom file
    // permissions would not stop.
    std::filesystem::create_directory(file);
    const auto sentBefore = sockets.last().sent.size();
    live(R"({"type":"session.input_transcript.delta","delta":"Hi","start_ms":1,"end_ms":2})");
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_EQ(reasons, std::vector<CallCloseReason>{CallCloseReason::notStored});
    // Storing comes before relaying, so an event that could not be stored never reaches the
    // service.
    EXPECT_EQ(sockets.last().sent.size(), sentBefore);
}

// The disk fills up during the call (an injected fault: a small tmpfs of the test's own): the
// call closes saying why, and the turns stored before it are kept.
TEST_F(VoiceSessionTest, AFullDiskClosesTheCallAsNotStoredAndKeepsWhatWasStored_WithManualClock) {
    const auto disk = folder.path() / "disk";
    PrivateTmpfs tmpfs(disk, 256 << 10);
    if (!tmpfs.ok())
        GTEST_SKIP() << tmpfs.why();
    // The call has to be begun again in this library, and the session made anew, because SetUp()
    // prepared both for the folder outside the small disk.
    library = WrenfalLibrary(disk);
    ASSERT_TRUE(library.saveName("Ada"));
    ASSERT_TRUE(library.begin(conversationId, CallFocus::fresh(), std::chrono::system_clock::now()));
    make();
    talk();
    live(R"({"type":"session.input_transcript.delta","delta":"kept","start_ms":1,"end_ms":2})");
    ASSERT_EQ(storedTurns().size(), 1U);

    writeFile(disk / "filler", std::string(256 << 10, 'x')); // as much as fits
    // Longer than a page, so that it cannot land in the room left in the file's last one.
    live(R"({"type":"session.output_transcript.delta","delta":")" + std::string(16 << 10, 'y') +
         R"(","start_ms":3,"end_ms":4})");
    EXPECT_EQ(reasons, std::vector<CallCloseReason>{CallCloseReason::notStored});
    // The turn that did not fit must not come back in part when the library is read again.
    EXPECT_EQ(storedTurns().size(), 1U);
    EXPECT_EQ(storedTurns().front().text, "kept");
}

TEST_F(VoiceSessionTest, SessionClosedWhileNotEndingIsALoss_WithManualClock) {
    talk("live-1");
    // The same event that confirms an end() counts as a loss when nobody asked to end. The live id
    // is known, so the session reconnects.
    live(R"({"type":"session.closed"})");
    EXPECT_EQ(states.back(), "正在重新连接");
    EXPECT_TRUE(closes.empty());
}

TEST_F(VoiceSessionTest, SendHandsObjectsAndArraysToTheChannelAsCompactJson_WithManualClock) {
    talk();
    auto& socket = sockets.last();
    // The spaces between tokens go and the order of the keys stays, so the first expected message
    // is this event in compact form.
    socket.receive(
        R"({"type":"send","event":{ "type" : "response.create", "response" : {"voice":"alloy","n":[1, 2.5]} }})");
    socket.receive(R"({"type":"send","event":[ 1, {"b":null} ]})");
    socket.receive(R"({"type":"send","event":{"url":"https://a/b","note":"\/"}})");
    // From here on nothing may reach the channel: a missing event, a string, a number, a binary
    // frame, an unknown type, an answer without SDP and plain garbage. None of them ends the call
    // either.
    socket.receive(R"({"type":"send"})");
    socket.receive(R"({"type":"send","event":"text"})");
    socket.receive(R"({"type":"send","event":42})");
    socket.receiveBinary(R"({"type":"send","event":{"binary":true}})");
    socket.receive(R"({"type":"unknown","event":{}})");
    socket.receive(R"({"type":"answer"})");
    socket.receive("garbage");
    queue->runPending();
    EXPECT_EQ(
        engine->last().channel->sent,
        (std::vector<std::string>{R"({"type":"response.create","response":{"voice":"alloy","n":[1,2.5]}})",
                                  R"([1,{"b":null}])", R"({"url":"https:\/\/a\/b","note":"\/"})"}));
    // The description from talk() is still in place, so the answer without SDP did not overwrite
    // it.
    EXPECT_FALSE(engine->last().remoteDescription->sdp.empty());
    EXPECT_TRUE(closes.empty());
}

TEST_F(VoiceSessionTest, EventsNestedDeeperThanAnyRealOneAreDroppedNotRead_WithManualClock) {
    talk();
    auto& socket = sockets.last();
    const auto sentBefore = socket.sent.size();
    // A depth of 2 gives "[[]]".
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    socket.receive(R"({"type":"send","event":)" + nested(100000) + "}");
    // A depth of 500 still passes, so the limit lies somewhere between the two and leaves ordinary
    // events alone.
    socket.receive(R"({"type":"send","event":)" + nested(500) + "}");
    queue->runPending();
    EXPECT_EQ(engine->last().channel->sent, std::vector<std::string>{nested(500)});

    // Has all the fields of a turn, so it is the depth alone that keeps it from being stored.
    live(R"({"type":"session.input_transcript.delta","delta":"deep","start_ms":1,"end_ms":2,"x":)" +
         nested(100000) + "}");
    live(R"({"type":"response.done","x":)" + std::string(100000, '{') + std::string(100000, '}') + "}");
    EXPECT_TRUE(storedTurns().empty());
    EXPECT_EQ(socket.sent.size(), sentBefore) << "nothing relayed";
    EXPECT_TRUE(closes.empty());
}

// One remote voice and the span in which session.close must follow the hang-up request. A stopsAt
// of 1e9 lies far beyond the simulated time and means that the voice never stops.
struct HangupCase {
    std::string name;
    double rms;      // remote loudness
    double stopsAt;  // seconds after the request when the remote voice stops
    double earliest; // session.close is not sent before this many seconds after the request
    double latest;   // and is sent by then
};

class HangupTest : public VoiceSessionTest, public ::testing::WithParamInterface<HangupCase> {};

TEST_P(HangupTest, HangupWaitsForOneSecondOfQuietButAtMost20s_WithManualClock) {
    const auto& c = GetParam();
    talk();
    const double askedAt = 5;
    engine->last().report = remoteVoice(*queue, c.rms, askedAt + c.stopsAt);
    // Moves the clock to exactly 5 s, so the voice's end at askedAt + stopsAt and the measured
    // delay share one origin.
    queue->advance(
        std::chrono::duration_cast<SessionQueue::Clock::duration>(std::chrono::duration<double>(askedAt)) -
        queue->elapsed());
    sockets.last().receive(R"({"type":"hangup"})");
    queue->runPending();

    const auto step = 10ms;
    double sentAfter = -1;
    // 2500 steps of 10 ms cover 25 s, past the 20 s limit. If session.close never goes out,
    // sentAfter stays -1 and fails the lower bound.
    for (int i = 0; i < 2500 && sentAfter < 0; ++i) {
        queue->advance(step);
        if (closeEventSent())
            sentAfter = std::chrono::duration<double>(queue->elapsed()).count() - askedAt;
    }
    EXPECT_GE(sentAfter, c.earliest) << c.name;
    EXPECT_LE(sentAfter, c.latest) << c.name;
    // Nobody confirms the close here, so the call ends after its 3 s wait, and as completed.
    queue->advance(3s);
    EXPECT_EQ(closes, std::vector<bool>{true}) << c.name;
}

// The levels 0.004 and 0.006 lie on either side of the threshold for silence. A voice that stops
// after 2 s needs 1 s of quiet more, so its close is due near 3 s; the margins leave room for the
// 50 ms between level samples.
INSTANTIATE_TEST_SUITE_P(Quiet, HangupTest,
                         ::testing::Values(HangupCase{"silent for a while", 0.0, 0, 1.0, 1.1},
                                           HangupCase{"below the threshold", 0.004, 1e9, 1.0, 1.1},
                                           HangupCase{"voice stops after 2 s", 0.2, 2.0, 2.95, 3.15},
                                           HangupCase{"just above the threshold, never stops", 0.006, 1e9,
                                                      20.0, 20.15},
                                           HangupCase{"loud, never stops", 0.3, 1e9, 20.0, 20.15}),
                         [](const auto& testInfo) {
                             std::string name = testInfo.param.name;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "voice stops after 2 s" becomes "voice_stops_after_2_s".
                             // Two names must not become equal this way.
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                             return name;
                         });

TEST_F(VoiceSessionTest, MuteSilencesTheSameTrackAndUnmuteBringsItBackWithoutRenegotiating_WithManualClock) {
    talk();
    ScriptedPeer& peer = engine->last();
    const std::shared_ptr<ScriptedTrack> microphone = peer.microphone;
    // The number of frames and the offer are noted before muting, so any renegotiation would show
    // as a difference below.
    const auto sent = sockets.last().sent.size();
    const auto offer = peer.local;

    session->setMuted(true);
    EXPECT_FALSE(microphone->enabled);
    // The sender still carries the track: muting disables it and does not take it out of the
    // connection.
    EXPECT_EQ(peer.senders().front().track, microphone);
    session->setMuted(false);
    EXPECT_TRUE(microphone->enabled);
    EXPECT_EQ(peer.microphone, microphone) << "the same track, not a new one";

    queue->advance(1s);
    EXPECT_EQ(engine->peers.size(), 1u);
    EXPECT_EQ(sockets.sockets.size(), 1u);
    EXPECT_EQ(sockets.last().sent.size(), sent) << "no new offer or opening";
    EXPECT_EQ(peer.local, offer);
    EXPECT_EQ(states, std::vector<std::string>{"交谈中"});
}

TEST_F(VoiceSessionTest, MuteHoldsFromBeforeTheChannelOpensAndAcrossAReconnection_WithManualClock) {
    session->start();
    queue->runPending();
    // The track already exists at this point, although neither socket nor channel is open yet.
    session->setMuted(true);
    EXPECT_FALSE(engine->last().microphone->enabled) << "muted while connecting";
    queue->advance(300ms);
    answer("live-1");
    openChannel();
    EXPECT_FALSE(engine->last().microphone->enabled);

    sockets.last().fail();
    queue->runPending();
    queue->advance(1s);
    ASSERT_EQ(engine->peers.size(), 2u);
    // Each attempt makes a fresh track, and a track starts enabled, so the session has to apply
    // the mute again.
    EXPECT_FALSE(engine->last().microphone->enabled) << "the next attempt's track starts muted";
    session->setMuted(false);
    EXPECT_TRUE(engine->last().microphone->enabled);
}

// The call's own time limits count the service's voice and the path, never the user's silence: a long
// mute ends nothing, and the service's hang-up still waits for its own voice only.
TEST_F(VoiceSessionTest, ALongMuteEndsNothingAndHangupStillWaitsOnlyForTheServiceVoice_WithManualClock) {
    talk();
    session->setMuted(true);
    const double start = std::chrono::duration<double>(queue->elapsed()).count();
    // The voice lasts until 62 s after this point. The request comes at 60 s, so the remaining 2 s
    // of speech plus 1 s of quiet put the close at about 63 s.
    engine->last().report = remoteVoice(*queue, 0.2, start + 62);
    queue->advance(60s);
    EXPECT_EQ(states, std::vector<std::string>{"交谈中"});
    EXPECT_TRUE(closes.empty());
    sockets.last().receive(R"({"type":"hangup"})");
    queue->runPending();
    // Now at 62.9 s, with 0.9 s of quiet; the next step reaches 63.1 s and completes the second.
    queue->advance(2900ms);
    EXPECT_FALSE(closeEventSent()) << "the service still speaks until 62 s";
    queue->advance(200ms);
    EXPECT_TRUE(closeEventSent());
}

TEST_F(VoiceSessionTest, ChosenMicrophoneIsTheTracksCaptureSourceAndNoneMeansTheDefault_WithManualClock) {
    session->start();
    queue->runPending();
    // An empty device name stands for the default source.
    EXPECT_EQ(engine->last().trackOptions->device, "");
    make(u"http://127.0.0.1:4317"_s, "alsa_input.usb-Desk_Mic-00.mono-fallback");
    session->start();
    queue->runPending();
    EXPECT_EQ(engine->last().trackOptions->device, "alsa_input.usb-Desk_Mic-00.mono-fallback");
}

TEST_F(VoiceSessionTest, ReconnectForgetsAPendingHangup_WithManualClock) {
    talk("live-1");
    // Loud without end, so the hang-up is still waiting for quiet when the connection is lost.
    engine->last().report = remoteVoice(*queue, 0.3);
    queue->advance(1s);
    sockets.last().receive(R"({"type":"hangup"})");
    queue->runPending();
    sockets.last().fail();
    queue->advance(1300ms);
    answer("live-1");
    openChannel();
    engine->last().report = remoteVoice(*queue, 0.0);
    // The new connection is silent, and 25 s exceed both the 1 s of quiet and the 20 s limit. A
    // request that had survived the loss would have sent session.close by now.
    queue->advance(25s);
    EXPECT_FALSE(closeEventSent());
    EXPECT_TRUE(closes.empty());
}

TEST_F(VoiceSessionTest, MeterSamplesEvery50msFollowsTheLouderStreamAndDropsToZeroOnLoss_WithManualClock) {
    talk("live-1");
    auto& peer = engine->last();
    peer.report = remoteVoice(*queue, 0.25);
    queue->runPending();
    // Counted from here, since sampling has already begun by this time. 500 ms at one sample every
    // 50 ms makes the 10 requests expected below.
    const int before = peer.statisticsRequests;
    queue->advance(500ms);
    EXPECT_EQ(peer.statisticsRequests - before, 10);
    // The microphone reports no energy, so the level is that of the remote voice, 0.25.
    EXPECT_NEAR(session->currentLevel(), 0.25, 1e-9);

    sockets.last().fail();
    queue->runPending();
    EXPECT_EQ(session->currentLevel(), 0.0);
    const int afterLoss = peer.statisticsRequests;
    // Shorter than the 1 s before the next attempt, so no new peer exists yet and the lost one
    // must not be sampled any more.
    queue->advance(500ms);
    EXPECT_EQ(peer.statisticsRequests, afterLoss);
}

TEST_F(VoiceSessionTest, MeterStopsAndLevelIsZeroOnceTheCallIsOver_WithManualClock) {
    talk();
    engine->last().report = remoteVoice(*queue, 0.25);
    queue->advance(200ms);
    EXPECT_GT(session->currentLevel(), 0.0);
    session->end();
    // Lets the 3 s wait for a confirmation run out, which is when this call is over.
    queue->advance(3s);
    EXPECT_EQ(closes, std::vector<bool>{true});
    EXPECT_EQ(session->currentLevel(), 0.0);
}

} // namespace
} // namespace wrenfal::testing
