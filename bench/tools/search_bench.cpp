// `wrenfal-library search` over the 1,000 × 2,000 synthetic library (about 220 MB), and over years of daily
// use at 1,000 and 10,000 conversations (24 and 229 MB, see yearsOfUse), from starting the process to its
// exit, output to /dev/null; `peak_MB` is the search process's peak resident size.
// Run on 2 cores: taskset -c 0,1 build/bench/tools/search_bench
#include "bench/library/synthetic_library.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace wrenfal::bench {
namespace {

namespace fs = std::filesystem;

// Generated once per run, removed at the end.
class Library {
public:
    explicit Library(const SyntheticLibraryShape& shape) {
        std::string pattern = (fs::temp_directory_path() / "wrenfal-search-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::cerr << "search_bench: cannot make a temporary folder\n";
            std::exit(1);
        }
        root_ = pattern;
        const auto stats = generateLibrary(folder(), shape);
        if (!stats) {
            std::cerr << "search_bench: " << stats.error() << '\n';
            std::exit(1);
        }
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        std::error_code error;
        fs::remove_all(root_, error);
    }
    fs::path folder() const { return root_ / "Wrenfal"; }

private:
    fs::path root_;
};

struct Searched {
    int status = -1;
    double peakBytes = 0;
};

// Runs one search: its exit status and peak resident size.
Searched search(const fs::path& folder, const std::string& text) {
    std::vector<std::string> words{WRENFAL_LIBRARY_TOOL, "--folder", folder.string(), "search", text};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    Searched searched;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        rusage usage{};
        ::wait4(pid, &searched.status, 0, &usage);
        searched.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024;
    }
    posix_spawn_file_actions_destroy(&actions);
    return searched;
}

void run(benchmark::State& state, const Library& library, const char* text) {
    search(library.folder(), text); // untimed: the files were only just written
    double peak = 0;
    for (auto _ : state) {
        const Searched searched = search(library.folder(), text);
        // Status 1 is a search that found nothing.
        if (!WIFEXITED(searched.status) || WEXITSTATUS(searched.status) > 1) {
            state.SkipWithError("wrenfal-library search failed");
            return;
        }
        peak = std::max(peak, searched.peakBytes);
    }
    state.counters["peak_MB"] = peak / 1e6;
}

void searchLibrary(benchmark::State& state, const char* text) {
    static const Library library(SyntheticLibraryShape{1000, 2000, 1});
    run(state, library, text);
}

// Years of use: range(0) conversations, each size generated once per run.
void searchYears(benchmark::State& state, const char* text) {
    const auto conversations = static_cast<std::size_t>(state.range(0));
    static std::map<std::size_t, std::unique_ptr<Library>> libraries;
    auto& library = libraries[conversations];
    if (!library)
        library = std::make_unique<Library>(yearsOfUse(conversations));
    run(state, *library, text);
}

// A word of about 77,000 texts, a Chinese word of about 92,000 and one of none.
BENCHMARK_CAPTURE(searchLibrary, common, "DEADLINE")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK_CAPTURE(searchLibrary, chinese, "慢慢来")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK_CAPTURE(searchLibrary, absent, "zebra")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(searchYears, common, "DEADLINE")
    ->ArgName("conversations")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(searchYears, absent, "zebra")
    ->ArgName("conversations")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
} // namespace wrenfal::bench

BENCHMARK_MAIN();
