// The garden over years of daily use (1,000 and 10,000 conversations, see yearsOfUse): the store and the
// garden view on the offscreen platform, as the window holds them. Each case generates its library in a
// child process (wrenfal-genlibrary), so that the benchmark's own memory is the garden's alone.
//
// - GardenAppears: the longest gap of a 1 ms heartbeat on the main thread from the store's start until
//   1.5 s after the tree came, with the real frame clock (`stall_ms`); then, once everything stands still,
//   the process's resident size (`idle_MB`).
// - ReviewLands: the same heartbeat from a refresh that finds a newly ended conversation until its
//   review is written, the tree shown again and 1.5 s more have passed (`stall_ms`).
// - GardenFrames: with a clock the benchmark steps at 60 frames a second, each frame's main-thread
//   processor time: the whole first growth (`growth_worst_ms`, `growth_median_ms`), Ctrl+wheel zoom
//   steps in and out until each stands still (`zoom_worst_ms`), and pointer moves over the tree, each
//   handled and drawn (`move_worst_ms`, `move_median_ms`).
//
// Run each case in a process of its own:
//   taskset -c 0,1 build/bench/ui/garden_scale_bench --benchmark_filter='GardenAppears/conversations:10000'

#include "bench/support/callless_platform.h"
#include "bench/support/heartbeat.h"
#include "bench/support/review_responder.h"
#include "library/allocator.h"
#include "paper/frame_clock.h"
#include "paper/reduce_motion.h"
#include "service/wrenfal_api_service.h"
#include "state/wrenfal_store.h"
#include "tree/view/thought_tree_view.h"
#include "ui/garden_view.h"
#include "ui/timeline/timeline_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace wrenfal::bench {
namespace {

namespace fs = std::filesystem;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

constexpr QSize windowSize(540, 780);
constexpr double frameMs = 1000.0 / 60;

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// This process's resident size now (VmRSS).
double residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    return 0;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Runs the event loop until `done` holds or `bound` passes; false when it passed first.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > bound.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// A library of years of use in a temporary folder, written by wrenfal-genlibrary in a child process.
class GeneratedLibrary {
public:
    explicit GeneratedLibrary(std::size_t conversations) {
        std::vector<std::string> words{WRENFAL_GENLIBRARY, "--years", std::to_string(conversations),
                                       folder().string()};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        // Its figures would mix with the benchmark's table.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int status = -1;
        if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) == 0)
            ::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&quiet);
        made_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    bool made() const { return made_; }
    fs::path folder() const { return fs::path(dir_.path().toStdString()) / "Wrenfal"; }
    QString settingsFile() const { return dir_.filePath(u"settings.ini"_s); }

private:
    QTemporaryDir dir_;
    bool made_ = false;
};

// A clock the benchmark moves itself.
class SteppedClock final : public FrameClock {
public:
    FrameTime now() const override { return now_; }
    void jumpTo(FrameTime time) { now_ = time; }
    void step() {
        now_ += std::chrono::duration_cast<FrameTime::duration>(
            std::chrono::duration<double, std::milli>(frameMs));
        deliverFrame(now_);
    }

private:
    void startTicking() override {}
    void stopTicking() override {}
    FrameTime now_ = FrameTime::clock::now();
};

// The store and the garden view of one library, as the window holds them.
class Garden {
public:
    Garden(const GeneratedLibrary& generated, FrameClock& clock, const ReviewResponder* service)
        : settings_(generated.settingsFile(), QSettings::IniFormat)
        , library_(generated.folder())
        , clock_(clock) {
        // The allocator set as the app sets it.
        returnFreedPagesAtOnce();
        if (service)
            settings_.setValue(u"wrenfal.serverURL"_s, service->baseURL());
        preferences_.emplace(settings_);
    }

    void open() {
        store_.emplace(*preferences_, library_, wrenfalAPIServices(network_), calllessPlatform());
        store_->start();
        store_->markSplashAnimationFinished();
        view_.emplace(*store_, clock_, reduceMotion_, [] { return qreal(windowSize.height()); });
        view_->resize(windowSize);
        view_->show();
    }

    bool hasTree() const { return store_->tree() && !store_->tree()->timeline.empty(); }
    WrenfalStore& store() { return *store_; }
    GardenView& view() { return *view_; }
    const WrenfalLibrary& library() const { return library_; }

private:
    QSettings settings_;
    std::optional<WrenfalPreferences> preferences_;
    QNetworkAccessManager network_;
    const WrenfalLibrary library_;
    FrameClock& clock_;
    ReduceMotion reduceMotion_;
    std::optional<WrenfalStore> store_;
    std::optional<GardenView> view_;
};

// True from 1.5 s after `landed` first held: what the view does with what came counts too.
std::function<bool()> settledAfter(std::function<bool()> landed) {
    return [landed = std::move(landed), since = std::make_shared<QElapsedTimer>()] {
        if (!since->isValid() && landed())
            since->start();
        return since->isValid() && since->elapsed() >= 1500;
    };
}

void GardenAppears(benchmark::State& state) {
    const GeneratedLibrary generated(std::size_t(state.range(0)));
    if (!generated.made()) {
        state.SkipWithError("wrenfal-genlibrary failed");
        return;
    }
    DisplayFrameClock clock;
    Garden garden(generated, clock, nullptr);
    Stall stall;
    for (auto _ : state) {
        stall = measureStall([&] { garden.open(); }, settledAfter([&] { return garden.hasTree(); }));
        state.SetIterationTime(stall.longestMs / 1e3);
    }
    // Idle: the growth over and the clock stopped, then a moment for what is let go.
    if (!runUntil([&] { return !clock.isRunning(); }, 600s)) {
        state.SkipWithError("the garden never stood still");
        return;
    }
    runUntil([] { return false; }, 2s);
    state.counters["stall_ms"] = stall.longestMs;
    state.counters["until_settled_ms"] = stall.totalMs;
    state.counters["idle_MB"] = residentBytes() / 1e6;
    state.counters["nodes"] = double(garden.store().tree()->nodes.size());
}

void ReviewLands(benchmark::State& state) {
    const GeneratedLibrary generated(std::size_t(state.range(0)));
    if (!generated.made()) {
        state.SkipWithError("wrenfal-genlibrary failed");
        return;
    }
    ReviewResponder service;
    DisplayFrameClock clock;
    Garden garden(generated, clock, &service);
    garden.open();
    // The library's own conversation awaiting its review is reviewed first.
    if (!runUntil(
            [&] {
                return service.reviews() > 0 && garden.hasTree() && !garden.store().tree()->reviewing &&
                       !clock.isRunning();
            },
            600s)) {
        state.SkipWithError("the first review never landed");
        return;
    }
    double longest = 0;
    int round = 0;
    for (auto _ : state) {
        const std::string id = "bench-" + std::to_string(round++);
        const auto at = std::chrono::system_clock::now();
        const WrenfalLibrary& library = garden.library();
        if (!library.begin(id, CallFocus::fresh(), at) ||
            !library.append(CallTurn{"live", "user", "words", 0, 1}, id) || !library.end(id, at)) {
            state.SkipWithError("could not write the conversation to review");
            return;
        }
        const int before = service.reviews();
        const Stall stall = measureStall([&] { garden.store().refresh(); }, settledAfter([&] {
                                             return service.reviews() > before && garden.hasTree() &&
                                                    !garden.store().tree()->reviewing;
                                         }));
        longest = std::max(longest, stall.longestMs);
        state.SetIterationTime(stall.longestMs / 1e3);
    }
    state.counters["stall_ms"] = longest;
}

void GardenFrames(benchmark::State& state) {
    const GeneratedLibrary generated(std::size_t(state.range(0)));
    if (!generated.made()) {
        state.SkipWithError("wrenfal-genlibrary failed");
        return;
    }
    SteppedClock clock;
    Garden garden(generated, clock, nullptr);
    garden.open();
    if (!runUntil([&] { return garden.hasTree() && garden.store().treeGrowth(); }, 600s)) {
        state.SkipWithError("the library came without a growth");
        return;
    }
    GardenView& view = garden.view();
    ThoughtTreeView& tree = view.treeView();
    // One frame as the window draws it: what the frame changed, then the updates it asked for painted
    // into the window's backing store.
    const auto frame = [&](const std::function<void()>& change) {
        const double start = threadCpuMs();
        change();
        QCoreApplication::sendPostedEvents();
        return threadCpuMs() - start;
    };
    const auto moving = [&] {
        return clock.isRunning();
    };
    constexpr int frameCap = 60 * 60;
    std::vector<double> growth;
    std::vector<double> zoom;
    std::vector<double> moves;
    for (auto _ : state) {
        clock.jumpTo(garden.store().treeGrowth()->startedAt);
        growth.push_back(frame([] {}));
        while (moving() && growth.size() < frameCap)
            growth.push_back(frame([&] { clock.step(); }));

        const QPointF centre(tree.width() / 2.0, tree.height() / 2.0);
        for (const int notch : {120, 120, 120, -120, -120, -120}) {
            QWheelEvent wheel(centre, tree.mapToGlobal(centre), {}, {0, notch}, Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            zoom.push_back(frame([&] { QCoreApplication::sendEvent(&tree, &wheel); }));
            for (int i = 0; moving() && i < frameCap; ++i)
                zoom.push_back(frame([&] { clock.step(); }));
        }

        for (int i = 0; i < 200; ++i) {
            const QPointF at(tree.width() * (0.1 + 0.8 * (i % 20) / 19.0),
                             tree.height() * (0.1 + 0.8 * (i / 20) / 9.0));
            QMouseEvent move(QEvent::MouseMove, at, tree.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            moves.push_back(frame([&] { QCoreApplication::sendEvent(&tree, &move); }));
        }
    }
    state.counters["nodes"] = double(garden.store().tree()->nodes.size());
    state.counters["growth_frames"] = double(growth.size());
    state.counters["growth_worst_ms"] = *std::max_element(growth.begin(), growth.end());
    state.counters["growth_median_ms"] = median(growth);
    state.counters["zoom_worst_ms"] = *std::max_element(zoom.begin(), zoom.end());
    state.counters["move_worst_ms"] = *std::max_element(moves.begin(), moves.end());
    state.counters["move_median_ms"] = median(moves);
}

BENCHMARK(GardenAppears)
    ->ArgName("conversations")
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReviewLands)
    ->ArgName("conversations")
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(GardenFrames)
    ->ArgName("conversations")
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wrenfal::bench
