// One frame of the drawn tree: a 500-node garden mid-way through its first growth, and standing still,
// rendered into an image of the window's size: straight through the renderer, from the kept still picture,
// and the first still frame after a change, which fills that picture.

#include "garden_of_500.h"
#include "tree/view/label_measure.h"
#include "tree/view/tree_renderer.h"
#include "tree/view/tree_scene.h"
#include "tree/view/tree_still_picture.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <vector>

namespace wrenfal {
namespace {

enum class Frame { growth, still, kept, filling };

void renderFrame(benchmark::State& state, Frame frame) {
    const QSizeF size(static_cast<double>(state.range(0)), static_cast<double>(state.range(1)));
    const std::vector<TreeNode> nodes = gardenOf500();
    TreeGrowth growth;
    growth.isWhole = true;
    LabelMeasureCache measure(measureLabelText);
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
BENCHMARK(BM_TreeGrowthFrame)->Args({540, 780})->Args({1000, 800})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeStillFrame)->Args({540, 780})->Args({1000, 800})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeStillFrameKept)->Args({540, 780})->Args({1000, 800})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeStillFrameFilling)->Args({540, 780})->Args({1000, 800})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wrenfal
