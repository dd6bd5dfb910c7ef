// One frame of the drawn tree: a 500-node garden mid-way through its first growth, and standing still,
// rendered through the renderer into an image of the window's size.

#include "garden_of_500.h"
#include "tree/view/label_measure.h"
#include "tree/view/tree_renderer.h"
#include "tree/view/tree_scene.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace wrenfal {
namespace {

void renderFrame(benchmark::State& state, bool growing) {
    const QSizeF size(static_cast<double>(state.range(0)), static_cast<double>(state.range(1)));
    const std::vector<TreeNode> nodes = gardenOf500();
    TreeGrowth growth;
    growth.isWhole = true;
    LabelMeasureCache measure(measureLabelText);
    LabelTextCache texts;
    const TreeScene scene = TreeScene::make(
        {nodes, "root", std::string("c3"), size, growing ? &growth : nullptr}, std::ref(measure), texts);
    const double midway = scene.schedule ? scene.schedule->duration / 2 : 0;
    const TreePanZoom panZoom(TreeZoomLimits{size, scene.layout.fit});
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        TreeRenderer::draw(painter, TreeMoment::at(scene, midway), {&panZoom, {}}, QImage());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["nodes"] = static_cast<double>(scene.layout.nodes.size());
}

void BM_TreeGrowthFrame(benchmark::State& state) {
    renderFrame(state, true);
}
void BM_TreeStillFrame(benchmark::State& state) {
    renderFrame(state, false);
}
BENCHMARK(BM_TreeGrowthFrame)->Args({540, 780})->Args({1000, 800})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeStillFrame)->Args({540, 780})->Args({1000, 800})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wrenfal
