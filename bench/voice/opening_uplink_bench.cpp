// A call from a library of years of daily use (1,000 and 10,000 conversations, see yearsOfUse) against
// the reference service over a loopback limited to an uplink's rate: from VoiceSession::start() to
// "交谈中", or to the call's end when it never gets there. Counters: `opening_MB` (what the opening
// sends), `talking` (1 when the call connected) and `seconds`. Run it in a namespace of its own, the
// loopback shaped, with a PulseAudio server:
//   scripts/netns-run.sh tests/net/shaped-loopback.sh 4mbit tests/voice/with-pulse.sh
//   build/bench/voice/opening_uplink_bench
#include "bench/library/temporary_library.h"
#include "call_parts.h"
#include "library/library.h"
#include "service/api.h"
#include "service/call_packet.h"
#include "service/wrenfal_api_service.h"
#include "spin_until.h"
#include "voice/voice_session.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <string>

namespace wrenfal::testing {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

constexpr char conversationId[] = "3e4f5a6b-7c8d-4e9f-8a0b-1c2d3e4f5a6b";

// What the opening sends for this library, counted without a socket.
double openingBytes(const WrenfalLibrary& library) {
    double bytes = 0;
    ListingCache cache;
    const auto sent =
        CallPacket::Opening::send(library, library.listing(cache), conversationId, "v=0", "sorrel",
                                  [&](const QByteArray& packed) { bytes += double(packed.size()); });
    return sent ? bytes : 0;
}

void CallOverSlowUplink(benchmark::State& state) {
    if (!std::getenv("PULSE_SERVER") || !std::getenv("WRENFAL_SHAPED_LOOPBACK")) {
        state.SkipWithError("run through tests/net/shaped-loopback.sh and tests/voice/with-pulse.sh");
        return;
    }
    const CallParts parts = startCallParts();
    if (!parts) {
        state.SkipWithError(parts.why.c_str());
        return;
    }
    const bench::TemporaryLibrary generated(bench::yearsOfUse(std::size_t(state.range(0))));
    const WrenfalLibrary library(generated.folder());
    if (!library.begin(conversationId, CallFocus::fresh(), std::chrono::system_clock::now())) {
        state.SkipWithError("cannot write the library");
        return;
    }
    QNetworkAccessManager network;
    const auto service =
        std::make_shared<const WrenfalAPIService>(WrenfalAPI::make(parts.peer->baseURL(), network).value());
    bool talking = false;
    double seconds = 0;
    for (auto _ : state) {
        bool closed = false;
        talking = false;
        VoiceSession session(
            CallSessionRequest{service, library, conversationId, u"sorrel"_s,
                               [&](const QString& key) { talking = talking || key == u"交谈中"_s; },
                               [&](CallCloseReason) {
                                   closed = true;
                               }},
            VoiceSessionParts{parts.engine, {}});
        const auto started = Clock::now();
        session.start();
        spinUntil([&] { return talking || closed; }, 150s);
        seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
        session.end();
        spinUntil([&] { return closed; }, 10s);
    }
    state.counters["opening_MB"] = openingBytes(library) / 1e6;
    state.counters["talking"] = talking ? 1 : 0;
    state.counters["seconds"] = seconds;
    state.SetLabel(std::getenv("WRENFAL_SHAPED_LOOPBACK"));
}

BENCHMARK(CallOverSlowUplink)
    ->ArgName("conversations")
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
} // namespace wrenfal::testing

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
