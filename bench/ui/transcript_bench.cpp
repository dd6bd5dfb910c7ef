// Opening the transcript of one long conversation in the reading view: the longest gap between the ticks
// of a 1 ms heartbeat on the main thread (`stall_ms`) from the press until the dialogue is on screen and
// painted, with the file read on the store's worker, and on until its last paragraph is in and painted
// too (`open_ms` for that whole way). The
// conversation alternates speakers, so each of its turns is a paragraph of its own: the worst case. A
// scroll to the end follows (`scroll_ms`, the longest frame of scrolling through in steps of a page).

#include "bench/support/callless_platform.h"
#include "bench/support/heartbeat.h"
#include "library/timestamp.h"
#include "paper/paper_text_button.h"
#include "service/wrenfal_api_service.h"
#include "state/wrenfal_store.h"
#include "ui/reading/reading_view.h"
#include "ui/reading/transcript_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QScrollBar>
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

// Counts the paints of a widget.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

bool writeConversation(const WrenfalLibrary& library, std::size_t turns) {
    const auto at = std::chrono::sys_days(std::chrono::year(2024) / 3 / 5);
    if (!library.saveName("Ada") || !library.begin("long", CallFocus::fresh(), at)) {
        return false;
    }
    for (std::size_t i = 0; i < turns; ++i) {
        const std::string text = i % 2
                                     ? "What did you notice when the roses came back, and what did it remind "
                                       "you of from the spring before?"
                                     : "我一直在想花园的事，霜冻带走了第一批花苞，但第二批还在。 "
                                       "And then the second ones opened after all.";
        if (!library.append(CallTurn{"live", i % 2 ? "assistant" : "user", text, 1500.0 * double(i), 0},
                            "long")) {
            return false;
        }
    }
    CallReview review;
    review.at = isoTimestamp(at + std::chrono::hours(1));
    review.insights.push_back(InsightEntry{"i", "A title", "A body.", std::vector<std::string>{}});
    return library.end("long", at + std::chrono::minutes(50)) && library.append(review, "long");
}

void TranscriptOpening(benchmark::State& state) {
    QTemporaryDir dir;
    const WrenfalLibrary library(std::filesystem::path(dir.path().toStdString()) / "Wrenfal");
    if (!writeConversation(library, std::size_t(state.range(0)))) {
        state.SkipWithError("the library could not be written");
        return;
    }
    QSettings settings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    WrenfalPreferences preferences(settings);
    QNetworkAccessManager network;
    WrenfalStore store(preferences, library, wrenfalAPIServices(network), calllessPlatform());
    store.start();
    store.markSplashAnimationFinished();
    while (!store.tree() || store.tree()->timeline.empty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    store.show("long", std::nullopt);

    // Bound to the store as the garden binds it.
    ReadingView view([] {}, [](int) {}, [](const TreeNode&) {});
    view.setTranscriptActions([&] { store.openTranscript(); }, [&] { store.closeTranscript(); }, [] {});
    const auto bind = [&] {
        view.setModel({*store.selectedCall(), store.selectedInsight(), store.tree()->nodes, store.language(),
                       store.transcript(), std::nullopt});
    };
    store.transcript.onChange(&view, bind);
    bind();
    view.resize(540, 640);
    view.show();
    PaintCounter counter;
    view.transcriptText().viewport()->installEventFilter(&counter);
    QCoreApplication::processEvents();

    double longest = 0;
    double scrollLongest = 0;
    double open = 0;
    for (auto _ : state) {
        store.closeTranscript();
        QCoreApplication::processEvents();
        const auto shown = [&] {
            return store.transcript() && store.transcript()->state == ConversationTranscript::State::shown;
        };
        int paintsBefore = 0;
        bool seen = false;
        const Stall stall = measureStall([&] { view.transcriptLink()->click(); },
                                         [&] {
                                             if (shown() && view.transcriptText().complete() && !seen) {
                                                 seen = true;
                                                 paintsBefore = counter.paints;
                                                 // The frame that shows the last of it.
                                                 view.transcriptText().viewport()->update();
                                             }
                                             return seen && counter.paints > paintsBefore;
                                         });
        longest = std::max(longest, stall.longestMs);
        open = stall.totalMs;
        state.SetIterationTime(stall.totalMs / 1e3);

        QScrollBar* bar = view.transcriptText().verticalScrollBar();
        bar->setValue(0);
        QCoreApplication::processEvents();
        for (int step = 0; step < 400 && bar->value() < bar->maximum(); ++step) {
            const int paints = counter.paints;
            QElapsedTimer frame;
            frame.start();
            bar->setValue(bar->value() + bar->pageStep());
            while (counter.paints == paints) {
                QCoreApplication::processEvents();
            }
            scrollLongest = std::max(scrollLongest, double(frame.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["paragraphs"] = double(store.transcript()->paragraphs.size());
    state.counters["stall_ms"] = longest;
    state.counters["open_ms"] = open;
    state.counters["scroll_ms"] = scrollLongest;
}

BENCHMARK(TranscriptOpening)
    ->ArgNames({"turns"})
    ->Arg(200)
    ->Arg(2000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wrenfal::bench
