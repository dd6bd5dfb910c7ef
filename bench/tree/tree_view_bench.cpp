// Frames of the drawn tree at the window's size: a 500-node garden through its whole first growth (its
// worst frame, in processor time), mid-way through it, and standing still: straight through the
// renderer, from the kept still picture, and the first still frame after a change, which fills that
// picture.

#include "frame_timer.h"
#include "garden_of_500.h"
#include "tree/view/label_measure.h"
#include "tree/view/tree_renderer.h"
#include "tree/view/tree_scene.h"
#include "tree/view/tree_still_picture.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wrenfal {
namespace {

enum class Frame { growth, still, kept, filling };

void renderFrame(benchmark::State& state, Frame frame) {
    const QSizeF size(static_cast<double>(state.range(0)), static_cast<double>(state.range(1)));
    const auto nodes = std::make_shared<const std::vector<TreeNode>>(gardenOf500());
    TreeGrowth growth;
    growth.isWhole = true;
    LabelMeasureCache measure(LabelTextMeasurer{});
    LabelTextCache texts;
    const TreeScene scene =
        TreeScene::make({nodes, "root", std::string("c3"), size, frame == Frame::growth ? &growth : nullptr},
                        std::ref(measure), texts);
    const double midway = scene.schedule ? scene.schedule->duration / 2 : 0;
    const TreePanZoom panZoom(TreeZoomLimits{size, scene.layout.fit});
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    TreeStillPicture still;
    std::uint64_t serial = 0;
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        const TreeMoment moment = TreeMoment::at(scene, midway);
        if (frame == Frame::growth || frame == Frame::still) {
            TreeRenderer::draw(painter, moment, {&panZoom, {}}, QImage());
        } else {
            // A new serial stands for a changed scene: every frame fills the picture again.
            serial += frame == Frame::filling || serial == 0 ? 1 : 0;
            still.draw(painter, moment, {&panZoom, {}}, QImage(), serial, false);
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["nodes"] = static_cast<double>(scene.layout.nodes.size());
}

void BM_TreeGrowthFrame(benchmark::State& state) {
    renderFrame(state, Frame::growth);
}
void BM_TreeStillFrame(benchmark::State& state) {
    renderFrame(state, Frame::still);
}
void BM_TreeStillFrameKept(benchmark::State& state) {
    renderFrame(state, Frame::kept);
}
void BM_TreeStillFrameFilling(benchmark::State& state) {
    renderFrame(state, Frame::filling);
}
// Every frame of the 500-node first growth at 60 frames a second, from its start to its end; the time is
// the whole sweep's, and `worst_ms` the slowest frame of the last sweep (where hundreds of leaves grow
// at once).
void BM_TreeGrowthSweep(benchmark::State& state) {
    const QSizeF size(static_cast<double>(state.range(0)), static_cast<double>(state.range(1)));
    const auto nodes = std::make_shared<const std::vector<TreeNode>>(gardenOf500());
    TreeGrowth growth;
    growth.isWhole = true;
    LabelMeasureCache measure(LabelTextMeasurer{});
    LabelTextCache texts;
    const TreeScene scene =
        TreeScene::make({nodes, "root", std::string("c3"), size, &growth}, std::ref(measure), texts);
    sweepGrowth(state, scene, size.toSize(), 1000.0 / 60);
}

BENCHMARK(BM_TreeGrowthSweep)
    ->Args({540, 780})
    ->Args({1000, 800})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_TreeGrowthFrame)->Args({540, 780})->Args({1000, 800})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeStillFrame)->Args({540, 780})->Args({1000, 800})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeStillFrameKept)->Args({540, 780})->Args({1000, 800})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeStillFrameFilling)->Args({540, 780})->Args({1000, 800})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wrenfal
