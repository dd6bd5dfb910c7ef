// Per-frame costs of the two animations drawn on paper: one orb frame of the call screen and one frame
// of the sprout's ink drawing. Each should stay well inside a 60 Hz frame (16.7 ms).

#include "paper/frame_clock.h"
#include "paper/paper_theme.h"
#include "paper/reduce_motion.h"
#include "paper/sprout_ink.h"
#include "paper/sprout_view.h"
#include "ui/call_view.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

using namespace wrenfal;

// A clock that never ticks: the benchmarks drive painting themselves.
class StillClock final : public FrameClock {
public:
    FrameTime now() const override { return {}; }

private:
    void startTicking() override {}
    void stopTicking() override {}
};

void OrbFrame(benchmark::State& state) {
    StillClock clock;
    ReduceMotion reduceMotion;
    VoiceCallView view([] { return 0.3f; }, clock, reduceMotion);
    view.resize(540, 780);
    view.setStatusText(QStringLiteral("交谈中"));
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(PaperTheme::paper);
        QPainter painter(&target);
        view.render(&painter, {}, {}, QWidget::DrawChildren);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(OrbFrame)->Unit(benchmark::kMillisecond);

// The dots alone, without the widget and its text.
void OrbDots(benchmark::State& state) {
    QImage target(310, 310, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        target.fill(PaperTheme::paper);
        QPainter painter(&target);
        paintOrb(painter, QRectF(0, 0, 310, 310), 0.4, t);
        painter.end();
        t += 1.0 / 60;
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(OrbDots)->Unit(benchmark::kMillisecond);

// render() of the logo in the middle of its drawing, when most pixels are fading.
void SproutRender(benchmark::State& state) {
    const std::optional<SproutInkData> data = SproutInkData::load(sproutPicturePath());
    if (!data) {
        state.SkipWithError("no sprout picture");
        return;
    }
    for (auto _ : state) {
        SproutInkFrame frame = data->render(SproutInkScene::logo(), 1100, false);
        benchmark::DoNotOptimize(frame.image->constBits());
    }
}
BENCHMARK(SproutRender)->Unit(benchmark::kMillisecond);

// One whole frame of the splash's sprout: render, scale to its 215-point square, draw.
void SproutFrame(benchmark::State& state) {
    const std::optional<SproutInkData> data = SproutInkData::load(sproutPicturePath());
    if (!data) {
        state.SkipWithError("no sprout picture");
        return;
    }
    QImage target(215, 215, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        SproutInkFrame frame = data->render(SproutInkScene::logo(), 1100, false);
        const QImage scaled = scaledForSquare(*frame.image, 215, 1);
        target.fill(PaperTheme::paper);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(centredSquare(QRectF(0, 0, 215, 215)), scaled);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(SproutFrame)->Unit(benchmark::kMillisecond);

} // namespace
