// A call over a test network of two hosts (tests/net/two-hosts.sh): the app's
// engine on 198.18.0.1, the reference service on 198.18.0.2, one call per
// condition of the link between them. The benchmark's own requests to the
// service (steering it, reading its record) go over the network's unimpaired
// control link: no real call has them, and on a small wire they would queue
// with the call's packets. Per condition it reports:
// - talk_s: from the start of the call to "交谈中";
// - down_ms / up_ms (median, p95): service→speaker and microphone→service,
//   from clicks' timestamps as audio_latency_bench measures them. The
//   downlink's p95 is its median within a few hundredths of a millisecond
//   (measured, click by click): the app plays each packet the playout delay
//   after the time its RTP timestamp names, not after its arrival, so jitter
//   on the wire moves no click until a packet comes too late to play (then
//   the playout delay grows, and playout_ms shows it);
// - damaged_pct: the speaker's 10 ms blocks of an 8 s tone from the service
//   that differ from its level by more than a quarter;
// - underruns: the sound server's underruns of the call's stream and
//   pulsesink's own "Got underflow" warnings, during the tone;
// - concealed_app_pct: samples the app's decoder made up for lost packets,
//   over the call; concealed_service_pct: the same at the service while
//   speech plays into the microphone (less comfort noise);
// - talk_kbps / quiet_kbps: what the app sends (RTP payload, at the service)
//   while speech plays into the microphone and while it is silent;
// - playout_ms: the app's playout delay at the end; service_buffer_ms: the
//   mean delay of the service's jitter buffer over the call;
// - for partitions: when "正在重新连接" showed, and how long after the link
//   came back the call talked again (or that it was given up).
// Run: tests/net/two-hosts.sh sh tests/voice/with-pulse.sh build/bench/voice/network_bench
#include "audio_probe.h"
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
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace wrenfal::testing {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr char conversationId[] = "5b6c7d8e-9f0a-4b1c-8d2e-3f4a5b6c7d8e";
constexpr int clicks = 10;

struct Condition {
    const char* name;
    std::vector<std::vector<std::string>> impairment; // impair.sh commands
    int partitionS = 0;
};

const std::vector<Condition> conditions = {
    {"clean", {}},
    {"rtt150", {{"wire", "-d", "75"}}},
    {"rtt150_jitter30_in_order", {{"wire", "-d", "75+30"}}},
    {"rtt150_jitter30_overtaking", {{"wire", "-d", "75+30", "-N"}}},
    {"loss3", {{"loss", "3"}}},
    {"loss1_rtt100", {{"wire", "-d", "50"}, {"loss", "1"}}},
    // 64 kbit/s each way with 200 ms of buffer, as a real link has: without
    // a bound, wirefilter queues a burst (a TCP transfer) for seconds, and
    // every packet waits behind it.
    {"band64k", {{"wire", "-b", "8000", "-c", "1600"}}},
    {"partition10", {}, 10},
    {"partition60", {}, 60},
};

bool impair(const std::vector<std::string>& arguments) {
    const char* script = std::getenv("WRENFAL_NET_IMPAIR");
    if (!script)
        return false;
    QStringList args;
    for (const auto& a : arguments)
        args << QString::fromStdString(a);
    return QProcess::execute(QString::fromUtf8(script), args) == 0;
}

struct Shared {
    std::unique_ptr<ReferencePeer> peer;
    std::shared_ptr<rtc::GstMediaEngine> engine;
    std::string why;
};

Shared& shared() {
    static Shared parts = [] {
        Shared made;
        if (!std::getenv("PULSE_SERVER")) {
            made.why = "no PulseAudio server: run through tests/voice/with-pulse.sh";
            return made;
        }
        made.peer = ReferencePeer::startOnServiceHost(made.why);
        auto engine = rtc::GstMediaEngine::create();
        if (engine) {
            made.engine = engine.value();
            made.engine->warmUpCertificate();
        } else {
            made.why = engine.error().message;
        }
        return made;
    }();
    return parts;
}

// The service's call records; none when the read failed.
Json callsOf(ReferencePeer& peer) {
    const Json received = peer.received();
    return received.is_object() && received.contains("calls") && received["calls"].is_array()
               ? received["calls"]
               : Json::array();
}

std::optional<Json> inbound(ReferencePeer& peer) {
    const Json calls = callsOf(peer);
    if (calls.empty() || !calls.back().contains("inbound") || calls.back()["inbound"].is_null())
        return std::nullopt;
    return calls.back()["inbound"];
}

// What the service received over `span`: the app's payload bitrate in
// kbit/s, and the share of its samples concealed (less the comfort noise
// between the app's silence frames, which is no loss), in percent.
struct Received {
    double kbps = -1;
    double concealedPct = -1;
};

Received received(ReferencePeer& peer, std::chrono::milliseconds span,
                  const std::function<void()>& during = {}) {
    const auto before = inbound(peer);
    if (during)
        during();
    spinUntil([] { return false; }, span);
    spinUntil([] { return false; }, 1100ms); // the service reads its figures every second
    const auto after = inbound(peer);
    if (!before || !after)
        return {};
    const auto delta = [&](const char* key) {
        return (*after)[key].get<double>() - (*before)[key].get<double>();
    };
    const double seconds = delta("atMs") / 1000;
    const double samples = delta("totalSamplesReceived");
    return {seconds > 0 ? delta("bytesReceived") * 8 / seconds / 1000 : -1,
            samples > 0 ? 100 * (delta("concealedSamples") - delta("silentConcealedSamples")) / samples : -1};
}

void Call(benchmark::State& state, const Condition& condition) {
    Shared& parts = shared();
    if (!parts.peer || !parts.engine) {
        state.SkipWithError(parts.why.c_str());
        return;
    }
    ReferencePeer& peer = *parts.peer;
    peer.control("reset");
    if (!impair({"clear"})) {
        state.SkipWithError("no test network (run through tests/net/two-hosts.sh), or it cannot be cleared");
        return;
    }
    for (const auto& step : condition.impairment)
        if (!impair(step)) {
            state.SkipWithError("the link's impairment could not be applied (impair.sh says why)");
            return;
        }

    // A folder of its own: benchmarks run side by side (one test network
    // each) would otherwise write their click and speech files, and their
    // libraries, over each other's while they play.
    const TestFolder made;
    const auto& folder = made.path();
    WrenfalLibrary library(folder);
    library.saveName("Ada");
    library.begin(conversationId, CallFocus::fresh(), std::chrono::system_clock::now());
    QNetworkAccessManager network;
    const auto conversations =
        std::make_shared<const WrenfalAPIService>(WrenfalAPI::make(peer.baseURL(), network).value());
    auto engine = std::make_shared<WatchedEngine>(parts.engine);
    std::vector<std::pair<Clock::time_point, QString>> states;
    bool closed = false;
    const auto started = Clock::now();
    auto session = std::make_unique<VoiceSession>(
        CallSessionRequest{conversations, library, conversationId, u"sorrel"_s,
                           [&](const QString& key) { states.emplace_back(Clock::now(), key); },
                           [&](CallCloseReason) {
                               closed = true;
                           }},
        VoiceSessionParts{engine, {}});
    session->start();
    const auto talking = [&] {
        return !states.empty() && states.back().second == u"交谈中"_s;
    };

    // One measured call; returns early when a step fails.
    const auto measure = [&] {
        if (!spinUntil([&] { return talking() || closed; }, 30s) || !talking()) {
            state.SkipWithError("the call did not reach talking");
            return;
        }
        state.counters["talk_s"] = std::chrono::duration<double>(states.back().first - started).count();
        spinUntil([] { return false; }, 1s);

        if (condition.partitionS > 0) {
            const auto cut = Clock::now();
            impair({"partition", "on"});
            const bool noticed = spinUntil([&] { return !talking() || closed; }, 20s);
            if (noticed && !closed)
                state.counters["reconnecting_after_s"] =
                    std::chrono::duration<double>(states.back().first - cut).count();
            spinUntil([] { return false; },
                      std::chrono::duration_cast<std::chrono::milliseconds>(
                          cut + std::chrono::seconds(condition.partitionS) - Clock::now()));
            impair({"partition", "off"});
            const auto back = Clock::now();
            if (spinUntil([&] { return talking() || closed; }, 30s) && talking())
                state.counters["talking_again_after_s"] =
                    std::chrono::duration<double>(states.back().first - back).count();
            else
                state.counters["given_up"] = 1;
            return;
        }

        auto speaker = SourceProbe::start("speaker.monitor");
        auto feed = SourceProbe::start("micfeed.monitor");
        if (!speaker || !feed) {
            state.SkipWithError("cannot capture the sound server's monitors");
            return;
        }
        std::vector<double> down;
        for (int i = 0; i < clicks; ++i) {
            speaker->arm();
            const auto reply = peer.controlReply("click");
            if (reply.contains("playedMs") && spinUntil([&] { return speaker->found().has_value(); }, 3s))
                down.push_back(*speaker->found() - reply["playedMs"].get<double>());
            spinUntil([] { return false; }, 300ms);
        }
        const auto wav = folder / "click.wav";
        writeClick(wav);
        std::vector<double> up;
        // Each click is paired with the arrival that follows it; the record
        // holds the service's own time of it, so reading it twice a second
        // loses nothing.
        const auto heardMs = [&] {
            const auto calls = callsOf(peer);
            return calls.empty() ? std::vector<double>()
                                 : calls.back()["clicksHeardMs"].get<std::vector<double>>();
        };
        for (int i = 0; i < clicks; ++i) {
            const std::size_t heard = heardMs().size();
            feed->arm();
            peer.control("listen");
            QProcess play;
            play.start(u"paplay"_s, {u"-d"_s, u"micfeed"_s, QString::fromStdString(wav.string())});
            std::optional<double> arrived;
            auto lastRead = Clock::now() - 1s;
            spinUntil(
                [&] {
                    if (Clock::now() - lastRead < 500ms)
                        return false;
                    lastRead = Clock::now();
                    const auto times = heardMs();
                    if (times.size() > heard)
                        arrived = times[heard];
                    return arrived && feed->found();
                },
                10s);
            play.waitForFinished(3000);
            if (arrived && feed->found())
                up.push_back(*arrived - *feed->found());
            spinUntil([] { return false; }, 300ms);
        }

        // The tone: damaged blocks and underruns at the speaker.
        const int serverBefore = playbackUnderruns();
        const UnderflowWarnings warnings;
        speaker->recordBlocks();
        peer.control("tone", {{"ms", 8000}});
        spinUntil([] { return false; }, 9s);
        const auto blocks = speaker->tone();
        const int serverAfter = playbackUnderruns();

        // What the app sends: speech into the microphone, then silence.
        const QString speech = QString::fromStdString((folder / "speech.wav").string());
        QProcess::execute(u"espeak-ng"_s, {u"-w"_s, speech,
                                           u"I am talking into the microphone for a few seconds, so that the "
                                           "uplink carries voice the whole time we measure it."_s});
        QProcess play;
        const Received talk = received(peer, 4s, [&] {
            play.start(u"paplay"_s, {u"-d"_s, u"micfeed"_s, speech});
        });
        play.waitForFinished(10000);
        spinUntil([] { return false; }, 1s);
        const Received quiet = received(peer, 4s);

        const auto app = engine->remoteAudio();
        const auto service = inbound(peer);
        state.counters["down_ms"] = median(down);
        state.counters["down_p95_ms"] = percentile(down, 0.95);
        state.counters["up_ms"] = median(up);
        state.counters["up_p95_ms"] = percentile(up, 0.95);
        state.counters["clicks_heard"] = static_cast<double>(down.size() + up.size());
        state.counters["damaged_pct"] = blocks.blocks ? 100.0 * blocks.damaged / blocks.blocks : -1;
        state.counters["underruns"] =
            (serverBefore >= 0 && serverAfter >= 0 ? serverAfter - serverBefore : 0) + warnings.count();
        state.counters["underflow_warnings"] = warnings.count();
        if (app) {
            const double total = WatchedEngine::number(*app, "totalSamplesReceived");
            state.counters["concealed_app_pct"] =
                total > 0 ? 100 * WatchedEngine::number(*app, "concealedSamples") / total : -1;
            state.counters["playout_ms"] = 1000 * WatchedEngine::number(*app, "playoutDelay");
        }
        if (service) {
            state.counters["service_lost"] = (*service)["packetsLost"].get<double>();
            const double emitted = (*service)["jitterBufferEmittedCount"].get<double>();
            if (emitted > 0)
                state.counters["service_buffer_ms"] =
                    1000 * (*service)["jitterBufferDelay"].get<double>() / emitted;
        }
        state.counters["concealed_service_pct"] = talk.concealedPct;
        state.counters["talk_kbps"] = talk.kbps;
        state.counters["quiet_kbps"] = quiet.kbps;
    };
    for (auto _ : state)
        measure();
    session->end();
    spinUntil([&] { return closed; }, 5s);
    session.reset();
    impair({"clear"});
}

const bool registered = [] {
    for (const auto& condition : conditions)
        benchmark::RegisterBenchmark(condition.name,
                                     [&condition](benchmark::State& state) { Call(state, condition); })
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    return true;
}();

} // namespace
} // namespace wrenfal::testing

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wrenfal::testing::shared().peer.reset();
    return 0;
}
