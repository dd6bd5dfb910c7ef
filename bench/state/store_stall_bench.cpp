// The longest gap between the ticks of a 1 ms heartbeat timer on the main thread while the store runs a
// refresh and a review pass over a synthetic library of 1,000 conversations × 2,000 turn lines, one of
// them awaiting its review. The service is a minimal HTTP responder on 127.0.0.1 on a thread of its own,
// so that nothing but the store runs on the main thread.

#include "bench/library/synthetic_library.h"
#include "bench/support/callless_platform.h"
#include "bench/support/heartbeat.h"
#include "bench/support/review_responder.h"
#include "service/wrenfal_api_service.h"
#include "state/wrenfal_store.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <string>

namespace wrenfal::bench {
namespace {

using namespace Qt::StringLiterals;

void RefreshAndReviewStall(benchmark::State& state) {
    QTemporaryDir dir;
    const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "Wrenfal";
    const auto stats = generateLibrary(folder, {std::size_t(state.range(0)), std::size_t(state.range(1)), 1});
    if (!stats) {
        state.SkipWithError(stats.error().c_str());
        return;
    }
    ReviewResponder service;
    QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    settings.setValue(u"wrenfal.serverURL"_s, service.baseURL());
    WrenfalPreferences preferences(settings);
    QNetworkAccessManager network;
    const WrenfalLibrary library(folder);
    WrenfalStore store(preferences, library, wrenfalAPIServices(network), calllessPlatform());
    store.markSplashAnimationFinished();
    store.start();
    while (!store.tree() || store.tree()->reviewing)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);

    double longest = 0;
    int round = 0;
    for (auto _ : state) {
        // A conversation newer than every other, ended and awaiting its review.
        const std::string id = "bench-" + std::to_string(round++);
        const auto at = std::chrono::system_clock::now();
        if (!library.begin(id, CallFocus::fresh(), at) ||
            !library.append(CallTurn{"live", "user", "words", 0, 1}, id) || !library.end(id, at)) {
            state.SkipWithError("could not write the conversation to review");
            return;
        }
        const int before = service.reviews();
        const double stall =
            bench::measureStall(
                [&] { store.refresh(); },
                [&] { return service.reviews() > before && store.tree() && !store.tree()->reviewing; })
                .longestMs;
        longest = std::max(longest, stall);
        state.SetIterationTime(stall / 1e3);
    }
    state.counters["stall_ms"] = longest;
    state.counters["ratio"] = longest / 16.0; // against one frame at 60 Hz
    state.counters["library_MB"] = double(stats.value().bytes) / 1e6;
}

BENCHMARK(RefreshAndReviewStall)
    ->ArgNames({"calls", "turns"})
    ->Args({50, 200})
    ->Args({1000, 2000})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wrenfal::bench

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
