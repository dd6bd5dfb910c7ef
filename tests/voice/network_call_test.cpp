// One short call over an impaired test network (tests/net/two-hosts.sh): the
// app's engine on 198.18.0.1, the reference service on 198.18.0.2, frames
// lost and overtaking each other on the wire between them.
#include "library/library.h"
#include "reference_peer.h"
#include "service/api.h"
#include "service/wrenfal_api_service.h"
#include "spin_until.h"
#include "test_folder.h"
#include "voice/rtc/gst_media_engine.h"
#include "voice/voice_session.h"
#include "watched_engine.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QProcess>
#include <cstdlib>
#include <gtest/gtest.h>

namespace wrenfal::testing {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

constexpr char conversationId[] = "8e9f0a1b-2c3d-4e5f-8a6b-7c8d9e0f1a2b";

// Runs impair.sh, which returns once the change acts on the wire; what it
// printed, or why it failed.
struct Impaired {
    bool ok = false;
    std::string output;
};

Impaired impair(const QStringList& arguments) {
    const char* script = std::getenv("WRENFAL_NET_IMPAIR");
    if (!script)
        return {false, "no test network: run through tests/net/two-hosts.sh"};
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QString::fromUtf8(script), arguments);
    const bool ended = run.waitForFinished(60000);
    return {ended && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
            run.readAll().trimmed().toStdString()};
}

Json serviceCall(ReferencePeer& peer) {
    const Json calls = peer.received()["calls"];
    return calls.empty() ? Json::object() : calls.back();
}

TEST(NetworkCallTest, CallOverALossyReorderingLinkConcealsLossesAndStaysTalking) {
    if (!std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "no PulseAudio server: run through tests/voice/with-pulse.sh";
    std::string why;
    auto peer = ReferencePeer::startOnServiceHost(why);
    if (!peer)
        GTEST_SKIP() << why;
    auto made = rtc::GstMediaEngine::create();
    ASSERT_TRUE(made.ok()) << made.error().message;
    // 5 % of the frames lost each way, 40 ± 20 ms each way, overtaking.
    const Impaired wire = impair({u"wire"_s, u"-d"_s, u"40+20"_s, u"-N"_s});
    ASSERT_TRUE(wire.ok) << "the wire's delay could not be applied: " << wire.output;
    const Impaired loss = impair({u"loss"_s, u"5"_s});
    ASSERT_TRUE(loss.ok) << "the wire's loss could not be applied: " << loss.output;

    TestFolder folder;
    WrenfalLibrary library(folder.path());
    ASSERT_TRUE(library.saveName("Ada"));
    ASSERT_TRUE(library.begin(conversationId, CallFocus::fresh(), std::chrono::system_clock::now()));
    QNetworkAccessManager network;
    const auto api = WrenfalAPI::make(peer->baseURL(), network);
    ASSERT_TRUE(api.ok());
    auto engine = std::make_shared<WatchedEngine>(made.value());
    QStringList states;
    std::vector<bool> closes;
    auto session = std::make_unique<VoiceSession>(
        CallSessionRequest{std::make_shared<const WrenfalAPIService>(api.value()), library, conversationId,
                           u"sorrel"_s, [&](const QString& key) { states.push_back(key); },
                           [&](CallCloseReason reason) {
                               closes.push_back(reason == CallCloseReason::completed);
                           }},
        VoiceSessionParts{engine, {}});
    session->start();
    ASSERT_TRUE(spinUntil([&] { return !states.empty() || !closes.empty(); }, 30s)) << peer->log();
    ASSERT_EQ(states, QStringList{u"交谈中"_s});

    // The service's tone at the speaker, and speech into the microphone.
    ASSERT_TRUE(peer->control("tone", {{"ms", 6000}}));
    const QString wav = QString::fromStdString((folder.path() / "speech.wav").string());
    ASSERT_EQ(QProcess::execute(u"espeak-ng"_s, {u"-w"_s, wav,
                                                 u"This is the microphone, talking across a "
                                                 "lossy link for a few seconds."_s}),
              0);
    QProcess play;
    play.start(u"paplay"_s, {u"-d"_s, u"micfeed"_s, wav});
    EXPECT_TRUE(spinUntil(
        [&] {
            const Json call = serviceCall(*peer);
            return call.contains("audio") && call["audio"]["micVoicedFrames"].get<int>() > 50;
        },
        20s))
        << serviceCall(*peer)["audio"].dump();
    play.waitForFinished(15000);

    // Losses on the way down were concealed, not played as gaps.
    std::optional<rtc::StatisticsEntry> remote;
    EXPECT_TRUE(spinUntil(
        [&] {
            remote = engine->remoteAudio();
            return remote && WatchedEngine::number(*remote, "concealedSamples") > 0;
        },
        10s))
        << "frames the wire dropped: " << impair({u"dropped"_s}).output;
    // And the loss was real on the way up, too.
    EXPECT_TRUE(spinUntil(
        [&] {
            const Json call = serviceCall(*peer);
            return call.contains("inbound") && !call["inbound"].is_null() &&
                   call["inbound"]["packetsLost"].get<double>() > 0;
        },
        10s))
        << serviceCall(*peer)["inbound"].dump()
        << "; frames the wire dropped: " << impair({u"dropped"_s}).output;
    EXPECT_EQ(states, QStringList{u"交谈中"_s});

    session->end();
    EXPECT_TRUE(spinUntil([&] { return !closes.empty(); }, 10s));
    EXPECT_EQ(closes, std::vector<bool>{true});
}

} // namespace
} // namespace wrenfal::testing
