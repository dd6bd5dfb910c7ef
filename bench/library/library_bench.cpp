// Reading the whole library and building the snapshot, as every refresh does, against the floor of
// reading the same files and counting their line feeds; and the refresh that reads only what changed.
#include "bench/library/synthetic_library.h"
#include "library/garden.h"
#include "library/library.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace wrenfal::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Libraries are generated once per run into one temporary folder, removed at the end.
class Libraries {
public:
    ~Libraries() {
        if (!root_.empty()) {
            std::error_code error;
            fs::remove_all(root_, error);
        }
    }

    const fs::path& get(std::size_t conversations, std::size_t turnLines) {
        const auto key = std::pair{conversations, turnLines};
        if (auto found = folders_.find(key); found != folders_.end()) {
            return found->second;
        }
        if (root_.empty()) {
            std::string pattern = (fs::temp_directory_path() / "wrenfal-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) {
                std::cerr << "library_bench: cannot make a temporary folder\n";
                std::exit(1);
            }
            root_ = pattern;
        }
        const fs::path folder = root_ / (std::to_string(conversations) + "x" + std::to_string(turnLines));
        const auto stats = generateLibrary(folder, {conversations, turnLines, 1});
        if (!stats) {
            std::cerr << "library_bench: " << stats.error() << '\n';
            std::exit(1);
        }
        return folders_.emplace(key, folder).first->second;
    }

private:
    fs::path root_;
    std::map<std::pair<std::size_t, std::size_t>, fs::path> folders_;
};

Libraries libraries;

// memchr is the vectorised scan libc offers; a plain std::count loop stays scalar at -O2.
std::size_t countLines(const char* data, std::size_t size) {
    std::size_t count = 0;
    for (const char* end = data + size;
         (data = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)))) !=
         nullptr;
         ++data) {
        ++count;
    }
    return count;
}

// The floor: list the folder, read every conversation file whole and count its line feeds.
std::size_t countLineFeeds(const fs::path& calls, std::vector<char>& buffer) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(calls)) {
        if (entry.path().extension() != ".jsonl") {
            continue;
        }
        const int descriptor = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            continue;
        }
        for (;;) {
            const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
            if (got <= 0) {
                break;
            }
            count += countLines(buffer.data(), static_cast<std::size_t>(got));
        }
        ::close(descriptor);
    }
    return count;
}

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// What a refresh reads: whole records (`calls()`, as packets and export read them) or the listing
// without turns' texts (`listing()`, as the store reads it).
template <class Record> std::vector<Record> readAll(const WrenfalLibrary& library) {
    if constexpr (std::is_same_v<Record, CallRecord>)
        return library.calls();
    else
        return library.listing();
}

template <class Record> void callsAndSnapshot(benchmark::State& state) {
    const fs::path& folder =
        libraries.get(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    const WrenfalLibrary library(folder);
    std::vector<char> buffer(1 << 20);
    double floor = 0;
    double measured = 0;
    std::size_t lines = 0;
    std::size_t records = 0;
    // One untimed pass of each first: the files were only just written, and the first pass of the
    // floor would otherwise pay for that.
    countLineFeeds(folder / "calls", buffer);
    benchmark::DoNotOptimize(readAll<Record>(library).size());
    for (auto _ : state) {
        const auto start = Clock::now();
        lines = countLineFeeds(folder / "calls", buffer);
        const auto read = Clock::now();
        {
            // Freeing the records is part of a refresh too.
            const std::vector<Record> calls = readAll<Record>(library);
            const TreeSnapshot snapshot = Garden::snapshot(library.name(), calls, true, false, false);
            benchmark::DoNotOptimize(snapshot.nodes.data());
            records = calls.size();
        }
        const auto done = Clock::now();
        state.SetIterationTime(seconds(done - read));
        floor += seconds(read - start);
        measured += seconds(done - read);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = 1000 * floor / iterations;
    state.counters["ratio"] = measured / floor;
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["records"] = static_cast<double>(records);
}

// A quick case, and the full-size one (about 220 MB, 2 million lines) over enough passes that one
// slow pass on a busy machine does not decide the ratio.
BENCHMARK_TEMPLATE(callsAndSnapshot, CallRecord)
    ->ArgNames({"conversations", "turns"})
    ->Args({50, 200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(callsAndSnapshot, CallRecord)
    ->ArgNames({"conversations", "turns"})
    ->Args({1000, 2000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0);
BENCHMARK_TEMPLATE(callsAndSnapshot, CallSummary)
    ->ArgNames({"conversations", "turns"})
    ->Args({50, 200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(callsAndSnapshot, CallSummary)
    ->ArgNames({"conversations", "turns"})
    ->Args({1000, 2000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0);

// A refresh with the store's listing cache after one conversation gained a turn line, as during a
// call: only that file is read again. The append is not timed.
void refreshAfterOneLine(benchmark::State& state) {
    const fs::path& folder =
        libraries.get(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    const WrenfalLibrary library(folder);
    ListingCache cache;
    Garden::Kept snapshots;
    // Files younger than the file system's clock can show are read on every listing: let the
    // generated ones age first, then fill the cache.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    benchmark::DoNotOptimize(snapshots.snapshot(library.name(), library.listing(cache), true, false, false));
    const auto primed = library.listing(cache);
    const std::string conversation = primed.at(primed.size() / 2)->conversation;
    std::size_t read = 0;
    double total = 0;
    double listing = 0;
    for (auto _ : state) {
        if (!library.append(CallTurn{"L", "user", "one more line", 1, 2}, conversation)) {
            state.SkipWithError("cannot append");
            break;
        }
        const auto start = Clock::now();
        Clock::time_point listed;
        {
            const auto calls = library.listing(cache);
            listed = Clock::now();
            const TreeSnapshot snapshot = snapshots.snapshot(library.name(), calls, true, false, false);
            benchmark::DoNotOptimize(snapshot.nodes.data());
        }
        const auto elapsed = seconds(Clock::now() - start);
        state.SetIterationTime(elapsed);
        total += elapsed;
        listing += seconds(listed - start);
        read = cache.lastRead();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["refresh_ms"] = 1000 * total / iterations;
    state.counters["listing_ms"] = 1000 * listing / iterations;
    state.counters["ratio_to_5ms"] = 1000 * total / iterations / 5;
    state.counters["files_read"] = static_cast<double>(read);
    state.counters["records"] = static_cast<double>(primed.size());
}

BENCHMARK(refreshAfterOneLine)
    ->ArgNames({"conversations", "turns"})
    ->Args({1000, 2000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wrenfal::bench

BENCHMARK_MAIN();
