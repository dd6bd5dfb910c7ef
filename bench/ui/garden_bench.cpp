// The garden's first appearance over a library of 300 reviewed conversations: the screen built and
// painted, then every frame of the catch-up growth at 60 frames a second
// until the tree stands still. `first_ms` is the first frame, `longest_ms` the longest of all, both in the
// main thread's processor time. With `warmed` 1 the fonts and date formatters are warmed first, as the
// window does during the splash. Run each case in a process of its own (`--benchmark_filter`): a process
// is cold only once.

#include "bench/library/synthetic_library.h"
#include "bench/support/callless_platform.h"
#include "paper/frame_clock.h"
#include "paper/reduce_motion.h"
#include "service/wrenfal_api_service.h"
#include "state/wrenfal_store.h"
#include "tree/view/thought_tree_view.h"
#include "ui/garden_view.h"
#include "ui/garden_warmup.h"
#include "ui/timeline/timeline_view.h"

#include <QCoreApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <filesystem>
#include <vector>

namespace wrenfal::bench {
namespace {

using namespace Qt::StringLiterals;

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A clock the benchmark moves itself, from the start of the store's growth.
class SteppedClock final : public FrameClock {
public:
    explicit SteppedClock(FrameTime start)
        : now_(start) {}
    FrameTime now() const override { return now_; }
    void jumpTo(FrameTime time) { now_ = time; }
    void step(double ms) {
        now_ +=
            std::chrono::duration_cast<FrameTime::duration>(std::chrono::duration<double, std::milli>(ms));
        deliverFrame(now_);
    }

private:
    void startTicking() override {}
    void stopTicking() override {}
    FrameTime now_;
};

void GardenFirstAppearance(benchmark::State& state) {
    QTemporaryDir dir;
    const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "Wrenfal";
    if (const auto made = generateLibrary(folder, {300, 4, 1}); !made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    WrenfalPreferences preferences(settings);
    QNetworkAccessManager network;
    const WrenfalLibrary library(folder);
    WrenfalStore store(preferences, library, wrenfalAPIServices(network), calllessPlatform());
    store.start();
    store.markSplashAnimationFinished();
    while (!store.tree() || store.tree()->timeline.size() < 300) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (state.range(0) == 1) {
        warmGardenText(store.language());
    }

    if (!store.treeGrowth()) {
        state.SkipWithError("the library came without a growth");
        return;
    }
    SteppedClock clock(store.treeGrowth()->startedAt);
    ReduceMotion reduceMotion;
    QImage image(540, 640, QImage::Format_ARGB32_Premultiplied);
    double first = 0;
    double longest = 0;
    int frames = 0;
    for (auto _ : state) {
        double start = threadCpuMs();
        GardenView garden(store, clock, reduceMotion, [] { return 780.0; });
        garden.resize(540, 640);
        garden.show();
        QCoreApplication::sendPostedEvents();
        const auto paint = [&] {
            image.fill(Qt::white);
            QPainter painter(&image);
            garden.render(&painter);
        };
        paint();
        first = threadCpuMs() - start;
        longest = first;
        frames = 1;
        while ((garden.treeView().isGrowing() || garden.timeline().strip().isAnimating()) && frames < 1200) {
            start = threadCpuMs();
            clock.step(1000.0 / 60);
            QCoreApplication::sendPostedEvents();
            paint();
            longest = std::max(longest, threadCpuMs() - start);
            ++frames;
        }
    }
    state.counters["nodes"] = static_cast<double>(store.tree()->nodes.size());
    state.counters["frames"] = frames;
    state.counters["first_ms"] = first;
    state.counters["longest_ms"] = longest;
}

// A catch-up: 20 conversations on screen, then 300 more reviewed at once (a long offline spell). Every
// frame from the growth's start until the timeline and the tree stand still: `frames`, `growth_s` (their
// span at 60 frames a second) and `longest_ms`; `tree_starts_s` is when the tree's part begins (the
// timeline's part is over by then) and `tree_schedule_s` when the tree's schedule ends.
void GardenCatchUp(benchmark::State& state) {
    namespace fs = std::filesystem;
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()) / "Wrenfal";
    if (const auto made = generateLibrary(folder, {320, 4, 2}); !made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    // All but 20 conversations wait aside until the garden is on screen.
    const fs::path aside = fs::path(dir.path().toStdString()) / "aside";
    fs::create_directories(aside);
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "calls")) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (std::size_t i = 20; i < files.size(); ++i) {
        fs::rename(files[i], aside / files[i].filename());
    }
    QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    WrenfalPreferences preferences(settings);
    QNetworkAccessManager network;
    const WrenfalLibrary library(folder);
    WrenfalStore store(preferences, library, wrenfalAPIServices(network), calllessPlatform());
    store.start();
    store.markSplashAnimationFinished();
    while (!store.tree() || store.tree()->timeline.empty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    SteppedClock clock(FrameTime::clock::now());
    ReduceMotion reduceMotion;
    GardenView garden(store, clock, reduceMotion, [] { return 780.0; });
    garden.resize(540, 640);
    garden.show();
    const auto still = [&] {
        return !garden.treeView().isGrowing() && !garden.timeline().strip().isAnimating();
    };
    while (!still()) {
        clock.step(1000.0 / 60);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(aside)) {
        fs::rename(entry.path(), folder / "calls" / entry.path().filename());
    }
    const std::size_t before = store.tree()->timeline.size();
    store.refresh();
    while (store.tree()->timeline.size() == before) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    QCoreApplication::sendPostedEvents();
    if (!store.treeGrowth() || store.treeGrowth()->calls.size() < 300) {
        state.SkipWithError("the refresh brought no catch-up growth");
        return;
    }
    QImage image(540, 640, QImage::Format_ARGB32_Premultiplied);
    double longest = 0;
    int frames = 0;
    const auto& schedule = garden.treeView().scene().schedule;
    state.counters["tree_schedule_s"] = schedule ? schedule->duration / 1000 : 0;
    state.counters["tree_starts_s"] = schedule ? schedule->morphDelay / 1000 : 0;
    for (auto _ : state) {
        clock.jumpTo(store.treeGrowth()->startedAt);
        while (!still() && frames < 60 * 600) {
            const double start = threadCpuMs();
            clock.step(1000.0 / 60);
            QCoreApplication::sendPostedEvents();
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                garden.render(&painter);
            }
            longest = std::max(longest, threadCpuMs() - start);
            ++frames;
        }
    }
    state.counters["new_points"] = static_cast<double>(store.treeGrowth()->calls.size());
    state.counters["frames"] = frames;
    state.counters["growth_s"] = frames / 60.0;
    state.counters["longest_ms"] = longest;
}

BENCHMARK(GardenCatchUp)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(GardenFirstAppearance)
    ->ArgName("warmed")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wrenfal::bench
