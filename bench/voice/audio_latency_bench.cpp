// Audio latency of a call against the reference service on 127.0.0.1, each
// way, from the audio's own timestamps (CLOCK_MONOTONIC on both sides):
// - service to speaker: the service plays a click; it is found on the
//   speaker sink's monitor;
// - microphone to service: a click is played into the microphone's feeding
//   sink, found on that sink's monitor, and the service reports its arrival.
// Each also counts the underruns of the call's playback in the sound
// server's log, per second of call (underruns_per_s).
// Run it inside a private network namespace with a PulseAudio server:
//   scripts/netns-run.sh sh tests/voice/with-pulse.sh build/bench/voice/audio_latency_bench
#include "library/library.h"
#include "reference_peer.h"
#include "service/api.h"
#include "voice/rtc/gst_media_engine.h"
#include "voice/voice_session.h"
#include "wait.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <mutex>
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
constexpr int rate = 48000;
constexpr std::int16_t clickThreshold = 3000;

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Captures a PulseAudio source on the system clock and reports when the first
// loud sample after arm() was captured, from the buffers' timestamps.
class ClickProbe {
public:
    static std::unique_ptr<ClickProbe> start(const std::string& device) {
        const std::string description =
            "pulsesrc name=src provide-clock=false buffer-time=20000 latency-time=5000 "
            "device=" +
            device +
            " ! audioconvert ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
            "appsink name=out sync=false";
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
        if (!pipeline) {
            g_clear_error(&error);
            return nullptr;
        }
        std::unique_ptr<ClickProbe> probe(new ClickProbe(pipeline));
        GstClock* clock = gst_system_clock_obtain();
        gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
        gst_object_unref(clock);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
            static_cast<ClickProbe*>(data)->take(appsink);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, probe.get(), nullptr);
        gst_object_unref(sink);
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return nullptr;
        return probe;
    }

    ~ClickProbe() {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }

    void arm() {
        std::lock_guard guard(lock_);
        armed_ = true;
        found_.reset();
    }

    // CLOCK_MONOTONIC in ms of the click's first loud sample.
    std::optional<double> found() {
        std::lock_guard guard(lock_);
        return found_;
    }

private:
    explicit ClickProbe(GstElement* pipeline)
        : pipeline_(pipeline) {}

    void take(GstAppSink* appsink) {
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        if (!sample)
            return;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (GST_BUFFER_PTS_IS_VALID(buffer) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const GstClockTime start = gst_element_get_base_time(pipeline_) + GST_BUFFER_PTS(buffer);
            const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
            const std::size_t count = map.size / sizeof(std::int16_t);
            std::lock_guard guard(lock_);
            for (std::size_t i = 0; armed_ && i < count; ++i)
                if (std::abs(samples[i]) > clickThreshold) {
                    armed_ = false;
                    found_ = static_cast<double>(start) / 1e6 + static_cast<double>(i) * 1000.0 / rate;
                }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }

    GstElement* pipeline_;
    std::mutex lock_;
    bool armed_ = false;
    std::optional<double> found_;
};

// A 16-bit mono WAV file of the same click the service plays.
void writeClick(const std::filesystem::path& path) {
    constexpr int samples = rate / 50;
    std::vector<std::int16_t> pcm(samples);
    for (int i = 0; i < samples; ++i)
        pcm[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(16384 * std::sin(2 * M_PI * 1000 * i / rate)));
    const auto le32 = [](std::ofstream& out, std::uint32_t v) {
        out.write(reinterpret_cast<const char*>(&v), 4);
    };
    const auto le16 = [](std::ofstream& out, std::uint16_t v) {
        out.write(reinterpret_cast<const char*>(&v), 2);
    };
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t bytes = samples * 2;
    out.write("RIFF", 4);
    le32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    le32(out, 16);
    le16(out, 1);
    le16(out, 1);
    le32(out, rate);
    le32(out, rate * 2);
    le16(out, 2);
    le16(out, 16);
    out.write("data", 4);
    le32(out, bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// Underruns of the call's own playback stream (pulsesink's default stream
// name) in the sound server's log, which is at debug level; -1 without a log.
int playbackUnderruns() {
    const char* path = std::getenv("WRENFAL_PULSE_LOG");
    if (!path)
        return -1;
    std::ifstream log(path);
    int count = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find("underrun of 'Playback Stream'") != std::string::npos)
            ++count;
    return count;
}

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
    }

private:
    std::chrono::steady_clock::time_point start_;
    int before_;
};

// One call that is talking for as long as it lives.
struct TalkingCall {
    std::unique_ptr<ReferencePeer> peer;
    std::shared_ptr<rtc::GstMediaEngine> engine;
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "wrenfal-latency-bench";
    std::unique_ptr<WrenfalLibrary> library;
    QNetworkAccessManager network;
    std::unique_ptr<VoiceSession> session;
    bool talking = false;
    bool closed = false;

    // Empty when the call talks, else why not.
    std::string open() {
        if (!std::getenv("PULSE_SERVER"))
            return "no PulseAudio server: run through tests/voice/with-pulse.sh";
        std::string why;
        peer = ReferencePeer::start(why);
        if (!peer)
            return why;
        auto made = rtc::GstMediaEngine::create();
        if (!made)
            return made.error().message;
        engine = made.value();
        engine->warmUpCertificate();
        std::filesystem::remove_all(folder);
        library = std::make_unique<WrenfalLibrary>(folder);
        if (!library->saveName("Ada") ||
            !library->begin(conversationId, CallFocus::fresh(), std::chrono::system_clock::now()))
            return "cannot write the library";
        const auto api = WrenfalAPI::make(peer->baseURL(), network).value();
        session = std::make_unique<VoiceSession>(
            api, *library, conversationId, u"sorrel"_s,
            [this](const QString& key) { talking = key == u"交谈中"_s; },
            [this](CallCloseReason) { closed = true; }, VoiceSessionParts{engine, {}});
        session->start();
        if (!waitUntil([this] { return talking || closed; }, 15s) || !talking)
            return "the call did not reach talking";
        waitUntil([] { return false; }, 1s); // let the audio paths settle
        return {};
    }

    ~TalkingCall() {
        if (session) {
            session->end();
            waitUntil([this] { return closed; }, 5s);
        }
        session.reset();
        std::filesystem::remove_all(folder);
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
    auto probe = ClickProbe::start("speaker.monitor");
    if (!probe) {
        state.SkipWithError("cannot capture the speaker's monitor");
        return;
    }
    const UnderrunRate underruns;
    for (auto _ : state) {
        probe->arm();
        const auto reply = call.peer->controlReply("click");
        if (!reply.contains("playedMs") || !waitUntil([&] { return probe->found().has_value(); }, 2s)) {
            state.SkipWithError("the click was not heard on the speaker");
            break;
        }
        const double ms = *probe->found() - reply["playedMs"].get<double>();
        state.SetIterationTime(ms / 1000);
        downlink.push_back(ms);
        waitUntil([] { return false; }, 300ms);
    }
    underruns.report(state);
}

void MicrophoneToService(benchmark::State& state) {
    TalkingCall call;
    if (const auto why = call.open(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto probe = ClickProbe::start("micfeed.monitor");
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
        call.peer->control("listen");
        QProcess play;
        play.start(u"paplay"_s, {u"-d"_s, u"micfeed"_s, QString::fromStdString(wav.string())});
        std::optional<double> arrived;
        const bool done = waitUntil(
            [&] {
                const auto calls = call.peer->received()["calls"];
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
        waitUntil([] { return false; }, 300ms);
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
