// Laying out a 500-node garden with the real label measurement: cold (every label typeset) and with the
// measurement cache warm, as on a redraw of an unchanged tree.

#include "garden_of_500.h"
#include "tree/tree_layout.h"
#include "tree/view/label_measure.h"

#include <benchmark/benchmark.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wrenfal {
namespace {

TreeLayoutResult layOut(const std::vector<TreeNode>& nodes, const LabelTextMeasure& measure) {
    return ThoughtTreeLayout::compute(nodes, 1000, 800, "root", std::string("c3"), measure);
}

void BM_TreeLayoutCold(benchmark::State& state) {
    const std::vector<TreeNode> nodes = gardenOf500();
    std::size_t measured = 0;
    bool compact = false;
    for (auto _ : state) {
        LabelMeasureCache cache(LabelTextMeasurer{});
        const TreeLayoutResult result = layOut(nodes, std::ref(cache));
        benchmark::DoNotOptimize(result);
        measured = cache.size();
        compact = result.compact;
    }
    state.counters["labels"] = static_cast<double>(measured);
    state.counters["compact"] = compact ? 1 : 0;
}

void BM_TreeLayoutWarm(benchmark::State& state) {
    const std::vector<TreeNode> nodes = gardenOf500();
    LabelMeasureCache cache(LabelTextMeasurer{});
    layOut(nodes, std::ref(cache));
    for (auto _ : state) {
        benchmark::DoNotOptimize(layOut(nodes, std::ref(cache)));
    }
}

BENCHMARK(BM_TreeLayoutCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeLayoutWarm)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wrenfal
