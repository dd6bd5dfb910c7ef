// Packing the review body of a whole library, as the review pass does, and from memory.
#include "bench/library/temporary_library.h"
#include "service/call_packet.h"

#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <thread>
#include <zlib.h>

namespace wrenfal::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The reference: the same text in one zlib pass at the default level, on one thread.
std::size_t singlePassSize(const QByteArray& packed) {
    z_stream in{};
    z_stream out{};
    inflateInit2(&in, -MAX_WBITS);
    deflateInit2(&out, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    in.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    in.avail_in = static_cast<uInt>(packed.size());
    std::array<Bytef, 1 << 16> text;
    std::array<Bytef, 1 << 16> compressed;
    std::size_t size = 0;
    int status = Z_OK;
    do {
        in.next_out = text.data();
        in.avail_out = text.size();
        status = inflate(&in, Z_NO_FLUSH);
        out.next_in = text.data();
        out.avail_in = static_cast<uInt>(text.size() - in.avail_out);
        const int flush = status == Z_OK ? Z_NO_FLUSH : Z_FINISH;
        do {
            out.next_out = compressed.data();
            out.avail_out = compressed.size();
            deflate(&out, flush);
            size += compressed.size() - out.avail_out;
        } while (out.avail_out == 0);
    } while (status == Z_OK);
    inflateEnd(&in);
    deflateEnd(&out);
    return size;
}

void report(benchmark::State& state, const TemporaryLibrary& library, const QByteArray& packed, double peak) {
    const double libraryBytes = static_cast<double>(library.bytes());
    state.counters["library_MB"] = libraryBytes / 1e6;
    state.counters["packed_MB"] = static_cast<double>(packed.size()) / 1e6;
    state.counters["size_ratio"] =
        static_cast<double>(packed.size()) / static_cast<double>(singlePassSize(packed));
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_ratio"] = peak / libraryBytes;
}

// As the review pass does it: the listing from a cache the last refresh filled, then the body
// packed straight from the files.
void reviewPacket(benchmark::State& state) {
    const TemporaryLibrary library(
        {static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)), 1});
    const WrenfalLibrary wrenfal(library.folder());
    // Files younger than the stamps' granularity are read again by every listing; a refresh long
    // after the last write finds them settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ListingCache cache;
    const std::string conversation = wrenfal.listing(cache).front()->conversation;
    QByteArray packed;
    double peak = 0;
    for (auto _ : state) {
        packed.clear();
        packed.squeeze();
        resetPeak();
        packed = CallPacket::Review::pack(wrenfal, wrenfal.listing(cache), conversation).value();
        peak = std::max(peak, peakBytes());
    }
    report(state, library, packed, peak);
}

// The same body from the packet built in memory, every record held at once, for comparison.
void reviewPacketInMemory(benchmark::State& state) {
    const TemporaryLibrary library(
        {static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)), 1});
    const WrenfalLibrary wrenfal(library.folder());
    const std::string conversation = wrenfal.listing().front().conversation;
    QByteArray packed;
    double peak = 0;
    for (auto _ : state) {
        packed.clear();
        packed.squeeze();
        resetPeak();
        auto packet = CallPacket::make(wrenfal, conversation);
        packed = CallPacket::Review::from(std::move(packet).value()).packed().value();
        peak = std::max(peak, peakBytes());
    }
    report(state, library, packed, peak);
}

// A quick case, and the full-size one (about 220 MB).
BENCHMARK(reviewPacket)->ArgNames({"conversations", "turns"})->Args({50, 200})->Unit(benchmark::kMillisecond);
BENCHMARK(reviewPacket)
    ->ArgNames({"conversations", "turns"})
    ->Args({1000, 2000})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(reviewPacketInMemory)
    ->ArgNames({"conversations", "turns"})
    ->Args({1000, 2000})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

} // namespace
} // namespace wrenfal::bench

BENCHMARK_MAIN();
