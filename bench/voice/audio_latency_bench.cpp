// Audio latency of a call against the reference service on 127.0.0.1, each
// way, from the audio's own timestamps (CLOCK_MONOTONIC on both sides):
// - service to speaker: the service plays a click; it is found on the
//   speaker sink's monitor;
// - microphone to service: a click is played into the microphone's feeding
//   sink, found on that sink's monitor, and the service reports its arrival.
// Each also counts the underruns of the call's playback in the sound
// server's log, per second of call (underruns_per_s), and pulsesink's own
// "Got underflow" warnings (underflow_warnings_per_s).
// Run it inside a private network namespace with a PulseAudio server:
//   scripts/netns-run.sh sh tests/voice/with-pulse.sh build/bench/voice/audio_latency_bench
#include "audio_probe.h"
#include "call_parts.h"
#include "library/library.h"
#include "service/api.h"
#include "service/wrenfal_api_service.h"
#include "spin_until.h"
#include "test_folder.h"
#include "voice/voice_session.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gst/gst.h>
#include <optional>
#include <string>
#include <vector>

// GLib's type macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace wrenfal::testing {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

constexpr char conversationId[] = "3e4f5a6b-7c8d-4e9f-8a0b-1c2d3e4f5a6b";

// Counts the underruns from its making to report(), per second of call.
class UnderrunRate {
public:
    UnderrunRate()
        : start_(std::chrono::steady_clock::now())
        , before_(playbackUnderruns()) {}

    void report(benchmark::State& state) const {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const int after = playbackUnderruns();
        if (before_ >= 0 && after >= 0 && seconds > 0)
            state.counters["underruns_per_s"] = (after - before_) / seconds;
        if (seconds > 0)
            state.counters["underflow_warnings_per_s"] = warnings_.count() / seconds;
    }

private:
    std::chrono::steady_clock::time_point start_;
    int before_;
    // pulsesink's own, which the server's log may not show.
    UnderflowWarnings warnings_;
};

// One call that is talking for as long as it lives.
struct TalkingCall {
    CallParts parts;
    // A folder of its own: a run beside this one would write its click file and library over these.
    TestFolder own;
    std::filesystem::path folder = own.path();
    std::unique_ptr<WrenfalLibrary> library;
    QNetworkAccessManager network;
    std::unique_ptr<VoiceSession> session;
    bool talking = false;
    bool closed = false;

    // Empty when the call talks, else why not.
    std::string open() {
        if (!std::getenv("PULSE_SERVER"))
            return "no PulseAudio server: run through tests/voice/with-pulse.sh";
        parts = startCallParts();
        if (!parts)
            return parts.why;
        library = std::make_unique<WrenfalLibrary>(folder);
        if (!library->saveName("Ada") ||
            !library->begin(conversationId, CallFocus::fresh(), std::chrono::system_clock::now()))
            return "cannot write the library";
        const auto service = std::make_shared<const WrenfalAPIService>(
            WrenfalAPI::make(parts.peer->baseURL(), network).value());
        session = std::make_unique<VoiceSession>(
            CallSessionRequest{service, *library, conversationId, u"sorrel"_s,
                               [this](const QString& key) { talking = key == u"交谈中"_s; },
                               [this](CallCloseReason) {
                                   closed = true;
                               }},
            VoiceSessionParts{parts.engine, {}});
        session->start();
        if (!spinUntil([this] { return talking || closed; }, 15s) || !talking)
            return "the call did not reach talking";
        spinUntil([] { return false; }, 1s); // let the audio paths settle
        return {};
    }

    ~TalkingCall() {
        if (session) {
            session->end();
            spinUntil([this] { return closed; }, 5s);
        }
        session.reset();
    }
};

std::vector<double> downlink;
std::vector<double> uplink;

void ServiceToSpeaker(benchmark::State& state) {
    TalkingCall call;
    if (const auto why = call.open(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto probe = SourceProbe::start("speaker.monitor");
    if (!probe) {
        state.SkipWithError("cannot capture the speaker's monitor");
        return;
    }
    const UnderrunRate underruns;
    for (auto _ : state) {
        probe->arm();
        const auto reply = call.parts.peer->controlReply("click");
        if (!reply.contains("playedMs") || !spinUntil([&] { return probe->found().has_value(); }, 2s)) {
            state.SkipWithError("the click was not heard on the speaker");
            break;
        }
        const double ms = *probe->found() - reply["playedMs"].get<double>();
        state.SetIterationTime(ms / 1000);
        downlink.push_back(ms);
        spinUntil([] { return false; }, 300ms);
    }
    underruns.report(state);
}

void MicrophoneToService(benchmark::State& state) {
    TalkingCall call;
    if (const auto why = call.open(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto probe = SourceProbe::start("micfeed.monitor");
    if (!probe) {
        state.SkipWithError("cannot capture the microphone's feed");
        return;
    }
    const auto wav = call.folder / "click.wav";
    writeClick(wav);
    std::size_t heard = 0;
    const UnderrunRate underruns;
    for (auto _ : state) {
        probe->arm();
        call.parts.peer->control("listen");
        QProcess play;
        play.start(u"paplay"_s, {u"-d"_s, u"micfeed"_s, QString::fromStdString(wav.string())});
        std::optional<double> arrived;
        const bool done = spinUntil(
            [&] {
                const auto calls = call.parts.peer->received()["calls"];
                if (calls.empty() || calls.back()["clicksHeardMs"].size() <= heard)
                    return false;
                arrived = calls.back()["clicksHeardMs"][heard].get<double>();
                return probe->found().has_value();
            },
            3s);
        play.waitForFinished(3000);
        if (!done || !arrived) {
            state.SkipWithError("the click did not reach the service");
            break;
        }
        ++heard;
        const double ms = *arrived - *probe->found();
        state.SetIterationTime(ms / 1000);
        uplink.push_back(ms);
        spinUntil([] { return false; }, 300ms);
    }
    underruns.report(state);
}

BENCHMARK(ServiceToSpeaker)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(MicrophoneToService)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace wrenfal::testing

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    using namespace wrenfal::testing;
    std::printf(
        "audio latency (median of %zu / %zu): service to speaker %.1f ms, microphone to service %.1f ms "
        "(target at most 120 each)\n",
        downlink.size(), uplink.size(), median(downlink), median(uplink));
    return 0;
}
