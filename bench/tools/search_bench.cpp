// `wrenfal-library search` over the 1,000 × 2,000 synthetic library (about 220 MB), from starting the
// process to its exit, output to /dev/null. Run on 2 cores: taskset -c 0,1 build/bench/tools/search_bench
#include "bench/library/synthetic_library.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <spawn.h>
#include <string>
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
    Library() {
        std::string pattern = (fs::temp_directory_path() / "wrenfal-search-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::cerr << "search_bench: cannot make a temporary folder\n";
            std::exit(1);
        }
        root_ = pattern;
        const auto stats = generateLibrary(folder(), {1000, 2000, 1});
        if (!stats) {
            std::cerr << "search_bench: " << stats.error() << '\n';
            std::exit(1);
        }
    }
    ~Library() {
        std::error_code error;
        fs::remove_all(root_, error);
    }
    fs::path folder() const { return root_ / "Wrenfal"; }

private:
    fs::path root_;
};

// Runs one search and returns its exit status.
int search(const fs::path& folder, const std::string& text) {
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
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

void searchLibrary(benchmark::State& state, const char* text) {
    static const Library library;
    search(library.folder(), text); // untimed: the files were only just written
    for (auto _ : state) {
        if (search(library.folder(), text) != 0) {
            state.SkipWithError("wrenfal-library search failed");
            return;
        }
    }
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

} // namespace
} // namespace wrenfal::bench

BENCHMARK_MAIN();
