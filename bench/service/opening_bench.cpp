// The call's opening sequence for a large library, as the voice session sends it, into a sink that
// only counts: time from the start to the last message, and peak memory.
#include "bench/library/temporary_library.h"
#include "service/call_packet.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <thread>

namespace wrenfal::bench {
namespace {

// What the socket would have been given.
struct Sent {
    std::size_t messages = 0;
    std::size_t bytes = 0;

    void operator()(const QByteArray& packed) {
        ++messages;
        bytes += static_cast<std::size_t>(packed.size());
    }
};

void report(benchmark::State& state, const TemporaryLibrary& library, const Sent& sent, double peak) {
    const double libraryBytes = static_cast<double>(library.bytes());
    state.counters["library_MB"] = libraryBytes / 1e6;
    state.counters["messages"] = static_cast<double>(sent.messages);
    state.counters["sent_MB"] = static_cast<double>(sent.bytes) / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_ratio"] = peak / libraryBytes;
}

TemporaryLibrary libraryFor(const benchmark::State& state) {
    return TemporaryLibrary(
        {static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)), 1});
}

// As a call's first attempt does it: a cold listing, then each message packed and sent in turn.
// With range(2) set, as a retry does it: the listing from the cache of the attempt before.
void callOpening(benchmark::State& state) {
    const TemporaryLibrary library = libraryFor(state);
    const WrenfalLibrary wrenfal(library.folder());
    const bool retry = state.range(2) != 0;
    // Files younger than the stamps' granularity are read again by every listing.
    if (retry)
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const std::string conversation = wrenfal.listing().front().conversation;
    ListingCache warm;
    wrenfal.listing(warm);
    Sent sent;
    double peak = 0;
    for (auto _ : state) {
        ListingCache cold;
        ListingCache& cache = retry ? warm : cold;
        sent = {};
        resetPeak();
        const auto outcome =
            CallPacket::Opening::send(wrenfal, wrenfal.listing(cache), conversation, "v=0", "sorrel",
                                      [&](const QByteArray& packed) { sent(packed); });
        if (!outcome) {
            state.SkipWithError("the opening failed");
            break;
        }
        peak = std::max(peak, peakBytes());
    }
    report(state, library, sent, peak);
}

// The same messages from the packet built in memory, every record held at once, for comparison.
void callOpeningInMemory(benchmark::State& state) {
    const TemporaryLibrary library = libraryFor(state);
    const WrenfalLibrary wrenfal(library.folder());
    const std::string conversation = wrenfal.listing().front().conversation;
    Sent sent;
    double peak = 0;
    for (auto _ : state) {
        sent = {};
        resetPeak();
        const auto packet = CallPacket::make(wrenfal, conversation);
        sent(CallPacket::Opening::from(packet.value(), "v=0", "sorrel").packed().value());
        for (const auto& turns : packet.value().turns)
            sent(turns.packed().value());
        peak = std::max(peak, peakBytes());
    }
    report(state, library, sent, peak);
}

// A quick case, and the full-size one (about 220 MB).
BENCHMARK(callOpening)
    ->ArgNames({"conversations", "turns", "retry"})
    ->Args({50, 200, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(callOpening)
    ->ArgNames({"conversations", "turns", "retry"})
    ->Args({1000, 2000, 0})
    ->Args({1000, 2000, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(callOpeningInMemory)
    ->ArgNames({"conversations", "turns"})
    ->Args({1000, 2000})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

} // namespace
} // namespace wrenfal::bench

BENCHMARK_MAIN();
