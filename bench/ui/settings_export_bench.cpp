// The longest gap between the ticks of a 1 ms heartbeat timer on the main thread while the settings
// sheet exports a synthetic library of 1,000 conversations × 2,000 turn lines, from the press to the
// file written or the dialog cancelled; the save dialog answers at once. `sync_ms` is the same export
// read and written in one go, as long as the main thread would wait if it did the work itself.

#include "bench/library/synthetic_library.h"
#include "bench/support/callless_platform.h"
#include "bench/support/heartbeat.h"
#include "service/wrenfal_api_service.h"
#include "state/wrenfal_store.h"
#include "ui/settings/settings_view.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <string>

namespace wrenfal::bench {
namespace {

using namespace Qt::StringLiterals;

// The export as one blocking call: the library's bytes, then the file.
bool exportInOneGo(const WrenfalLibrary& library, ExportKind kind, const QString& path) {
    const Result<std::string, LibraryError> bytes = library.exportData(kind);
    QSaveFile file(path);
    return bytes && file.open(QIODevice::WriteOnly) &&
           file.write(bytes.value().data(), static_cast<qint64>(bytes.value().size())) ==
               static_cast<qint64>(bytes.value().size()) &&
           file.commit();
}

void ExportStall(benchmark::State& state) {
    QTemporaryDir dir;
    const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "Wrenfal";
    const auto stats = generateLibrary(folder, {std::size_t(state.range(0)), std::size_t(state.range(1)), 1});
    if (!stats) {
        state.SkipWithError(stats.error().c_str());
        return;
    }
    const ExportKind kind = state.range(2) == 0 ? ExportKind::insights : ExportKind::transcripts;
    const QString path = dir.filePath(u"export.json"_s);
    QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    WrenfalPreferences preferences(settings);
    QNetworkAccessManager network;
    const WrenfalLibrary library(folder);
    WrenfalStore store(preferences, library, wrenfalAPIServices(network), calllessPlatform());
    const bool saved = state.range(3) == 1;
    SettingsView sheet(store, [&](QWidget*, const QString&, const QString&, const QString&) {
        return saved ? path : QString();
    });

    QElapsedTimer sync;
    sync.start();
    if (!exportInOneGo(library, kind, path)) {
        state.SkipWithError("the export failed");
        return;
    }
    const double syncMs = double(sync.nsecsElapsed()) / 1e6;

    double longest = 0;
    for (auto _ : state) {
        const bench::Stall stall =
            bench::measureStall([&] { sheet.startExport(kind); }, [&] { return !sheet.isExporting(); });
        longest = std::max(longest, stall.longestMs);
        state.SetIterationTime(stall.totalMs / 1e3);
    }
    if (store.settingsStatusKey()) {
        state.SkipWithError("the export reported a failure");
        return;
    }
    state.counters["stall_ms"] = longest;
    state.counters["ratio"] = longest / 16.0; // against one frame at 60 Hz
    state.counters["sync_ms"] = syncMs;
    state.counters["export_MB"] = double(QFile(path).size()) / 1e6;
    state.counters["library_MB"] = double(stats.value().bytes) / 1e6;
}

BENCHMARK(ExportStall)
    ->ArgNames({"calls", "turns", "transcripts", "saved"})
    ->Args({50, 200, 1, 1})
    ->Args({1000, 2000, 0, 1})
    ->Args({1000, 2000, 1, 1})
    ->Args({1000, 2000, 1, 0})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wrenfal::bench
