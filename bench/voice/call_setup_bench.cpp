// Call set-up: from VoiceSession::start() to "交谈中" against the reference
// service on 127.0.0.1 (warm DTLS certificate), and in the same run the
// set-up of two libwebrtc peers connecting to each other on 127.0.0.1.
// Run it inside a private network namespace with a PulseAudio server:
//   scripts/netns-run.sh tests/voice/with-pulse.sh build/bench/voice/voice_bench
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace wrenfal::testing {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

constexpr char conversationId[] = "3e4f5a6b-7c8d-4e9f-8a0b-1c2d3e4f5a6b";
// In seconds. The main function takes it off our median before comparing with the pair, and the
// printed line spells out the same 0.3 s, so the two change together.
constexpr double fixedWait = 0.3; // before the offer is read

// Seconds per successful iteration, filled by the two benchmarks and read by main after they have
// run. A skipped benchmark leaves its vector empty or short.
std::vector<double> ours;
std::vector<double> pair;

// Sorts its own copy, so the caller's order stays. An even count averages the middle two: 0.4 and
// 0.6 give 0.5. Empty input gives 0, which main takes as "not measured".
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void CallSetupAgainstReferenceService(benchmark::State& state) {
    if (!std::getenv("PULSE_SERVER")) {
        state.SkipWithError("no PulseAudio server: run through tests/voice/with-pulse.sh");
        return;
    }
    const CallParts parts = startCallParts();
    if (!parts) {
        state.SkipWithError(parts.why.c_str());
        return;
    }

    // A folder of its own, so that runs side by side keep their libraries apart.
    const TestFolder made;
    WrenfalLibrary library(made.path());
    if (!library.saveName("Ada") ||
        !library.begin(conversationId, CallFocus::fresh(), std::chrono::system_clock::now())) {
        state.SkipWithError("cannot write the library");
        return;
    }
    QNetworkAccessManager network;
    const auto service =
        std::make_shared<const WrenfalAPIService>(WrenfalAPI::make(parts.peer->baseURL(), network).value());

    // The peer, engine, library and conversation are shared by the iterations; only the session is
    // new each time.
    for (auto _ : state) {
        bool talking = false;
        bool closed = false;
        // The callbacks hold references to the two flags, so the flags are declared first and
        // outlive the session. Each status overwrites talking, so it tells whether the latest one
        // is the connected state.
        VoiceSession session(CallSessionRequest{service, library, conversationId, u"sorrel"_s,
                                                [&](const QString& key) { talking = key == u"交谈中"_s; },
                                                [&](CallCloseReason) {
                                                    closed = true;
                                                }},
                             VoiceSessionParts{parts.engine, {}});
        const auto started = Clock::now();
        session.start();
        // A close ends the wait early instead of using up the 15 s; the second test then tells a
        // connected call from a closed or timed-out one.
        if (!spinUntil([&] { return talking || closed; }, 15s) || !talking) {
            state.SkipWithError("the call did not reach talking");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
        ours.push_back(seconds);
        // Hanging up comes after the time is taken, so it is not measured. Waiting for the close
        // keeps one call's ending from running into the next call's set-up.
        session.end();
        spinUntil([&] { return closed; }, 5s);
    }
}

void LibwebrtcPairOnLoopback(benchmark::State& state) {
    QProcess node;
    node.start(u"node"_s, {QStringLiteral(WRENFAL_BENCH_DIR "/libwebrtc_pair.mjs")});
    QByteArray out;
    // Returns the next line of the script's output, or nothing after 20 s or once the process has
    // stopped without a full line. Bytes past the newline stay in out for the next call:
    // "ready\n12" returns "ready" and keeps "12".
    auto line = [&]() -> std::optional<std::string> {
        if (!spinUntil(
                [&] {
                    out += node.readAllStandardOutput();
                    return out.contains('\n') || node.state() == QProcess::NotRunning;
                },
                20s) ||
            !out.contains('\n'))
            return std::nullopt;
        const auto end = out.indexOf('\n');
        std::string text = out.left(end).toStdString();
        out.remove(0, end + 1);
        return text;
    };
    // An empty optional also differs from "ready", so a failed start and a timeout end here too.
    if (line() != "ready") {
        state.SkipWithError("node or @roamhq/wrtc is not available");
        return;
    }
    for (auto _ : state) {
        node.write("go\n");
        const auto reply = line();
        if (!reply || reply->starts_with("error")) {
            state.SkipWithError(reply ? reply->c_str() : "no reply");
            break;
        }
        // The script replies in milliseconds: "85" becomes 0.085 s.
        const double seconds = std::stod(*reply) / 1000;
        state.SetIterationTime(seconds);
        pair.push_back(seconds);
    }
    // Ends the script's input, then gives it up to 5 s to exit before the QProcess destructor
    // would kill it.
    node.closeWriteChannel();
    node.waitForFinished(5000);
}

// The fixed count makes the library run the function once, not again with growing counts that
// would add more values to the vectors. With all 15 present, the median is the eighth smallest.
BENCHMARK(CallSetupAgainstReferenceService)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(LibwebrtcPairOnLoopback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
} // namespace wrenfal::testing

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    using wrenfal::testing::median;
    const double ours = median(wrenfal::testing::ours);
    const double pair = median(wrenfal::testing::pair);
    // Both medians are needed for the ratio; this also keeps the division away from zero.
    if (ours > 0 && pair > 0) {
        // For example, 0.42 s against a pair at 0.10 s leaves 0.12 s, a ratio of 1.20.
        const double withoutWait = ours - wrenfal::testing::fixedWait;
        std::printf("call set-up (median): ours %.0f ms, without the fixed 0.3 s wait %.0f ms; "
                    "libwebrtc pair %.0f ms; ratio %.2f (target at most 1.5)\n",
                    ours * 1000, withoutWait * 1000, pair * 1000, withoutWait / pair);
    }
    return 0;
}
