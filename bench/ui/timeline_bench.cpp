// The timeline with 1,000 conversations: its first paint, and one frame of a growth with five points
// growing. Each should stay within 4 ms.

#include "paper/frame_clock.h"
#include "paper/paper_theme.h"
#include "paper/reduce_motion.h"
#include "ui/timeline/timeline_view.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

using namespace wrenfal;

// A clock the benchmark moves itself.
class SteppedClock final : public FrameClock {
public:
    FrameTime now() const override { return now_; }
    void step(double ms) {
        now_ +=
            std::chrono::duration_cast<FrameTime::duration>(std::chrono::duration<double, std::milli>(ms));
        deliverFrame(now_);
    }

private:
    void startTicking() override {}
    void stopTicking() override {}
    FrameTime now_{std::chrono::hours(1)};
};

std::vector<TimelineCall> thousandCalls() {
    std::vector<TimelineCall> calls;
    for (int n = 0; n < 1000; ++n) {
        TimelineCall call;
        call.conversation = "c" + std::to_string(n);
        call.at = "2024-03-05T09:05:00.000Z";
        call.insights.push_back({"i", "title", "body", std::vector<std::string>{}});
        if (n % 9 == 0) {
            call.reflection = "note";
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

void paint(QWidget& view, QImage& target, const QRegion& region) {
    QPainter painter(&target);
    view.render(&painter, region.boundingRect().topLeft(), region, QWidget::DrawChildren);
}

// Values in, then the whole strip drawn: what the garden pays when the timeline appears.
void TimelineFirstPaint(benchmark::State& state) {
    SteppedClock clock;
    ReduceMotion reduceMotion;
    const std::vector<TimelineCall> calls = thousandCalls();
    QImage target(1000, 86, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        WrenfalTimelineView view(
            clock, reduceMotion, [] {}, [](const TimelineCall&) {});
        view.resize(1000, 86);
        view.show();
        view.setModel({calls, std::nullopt, false, WrenfalLanguage::zhCN, std::nullopt});
        target.fill(PaperTheme::paper);
        paint(view, target, QRegion(view.rect()));
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(TimelineFirstPaint)->Unit(benchmark::kMillisecond);

// One display frame while the five newest points grow: only their columns are drawn again.
void TimelineGrowthFrame(benchmark::State& state) {
    SteppedClock clock;
    ReduceMotion reduceMotion;
    const std::vector<TimelineCall> calls = thousandCalls();
    WrenfalTimelineView view(
        clock, reduceMotion, [] {}, [](const TimelineCall&) {});
    view.resize(1000, 86);
    view.show();
    view.setModel({calls, std::nullopt, false, WrenfalLanguage::zhCN, std::nullopt});
    TreeGrowth growth;
    growth.calls = {"c995", "c996", "c997", "c998", "c999"};
    QImage target(1000, 86, QImage::Format_ARGB32_Premultiplied);
    target.fill(PaperTheme::paper);
    timeline::Strip& strip = view.strip();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh growth each time, so that every frame is one in the middle of it.
        growth.startedAt = clock.now() - std::chrono::milliseconds(1200);
        view.setModel({calls, std::nullopt, false, WrenfalLanguage::zhCN, growth});
        state.ResumeTiming();
        clock.step(16);
        QRegion dirty;
        for (std::size_t i = 995; i < 1000; ++i) {
            const qreal x = strip.x() + strip.columnCentreX(i);
            dirty += QRect(static_cast<int>(x - 80), 0, 120, 86);
        }
        paint(view, target, dirty);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(TimelineGrowthFrame)->Unit(benchmark::kMillisecond);

} // namespace
