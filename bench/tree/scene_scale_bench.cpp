// The tree of years of daily talks (1,000 and 10,000 conversations, 4 k and 43 k nodes) on a 1000×600
// surface. Times are the main thread's processor time, `worst_ms` the slowest single step:
// - Appear: the garden handed to a shown view, until its scene is on screen; each event-loop turn timed
//   alone (the longest is the stall the user sees).
// - Build: the scene made from the nodes (wherever the view makes it), and the heap it holds.
// - GrowthSweep: frames of the whole first growth, one in four at 60 frames a second.
// - ReviewSweep: the same for the growth a review brings, the tree moving into its new layout.
// - Zoom: Ctrl+wheel steps in and out about the middle, each handled and painted.
// - PointerMove: a pointer crossing the tree, each move handled.
// - Shown: the heap a shown, painted view of the tree holds (`heap_mb`), its nodes' own copy included.
// - Held: where that heap goes, each part made apart in MB: the nodes themselves, the layout, the label
//   measure cache a build leaves, the labels and box index of a scene, a whole growth's schedule; and
//   the resident size a shown view adds (`rss_mb`) and what of it trimming the heap gives back.

#include "frame_timer.h"
#include "paper/frame_clock.h"
#include "paper/reduce_motion.h"
#include "tree/view/label_measure.h"
#include "tree/view/thought_tree_view.h"
#include "tree/view/tree_renderer.h"
#include "tree/view/tree_scene.h"
#include "years_of_gardens.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace wrenfal {
namespace {

const QSize surface(1000, 600);

const std::vector<TreeNode>& garden(int conversations) {
    static const std::vector<TreeNode> thousand = yearsOfGarden(1000);
    static const std::vector<TreeNode> tenThousand = yearsOfGarden(10000);
    return conversations == 1000 ? thousand : tenThousand;
}

// In use from the heap, large blocks mapped apart included.
double heapMb() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// This process's resident size in MB (VmRSS).
double residentMb() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes / 1024.0;
        }
    }
    return 0;
}

// The heap `make` leaves held by what it returns, in MB; the value is kept until `held` is read.
template <typename Make> double heldBy(Make make) {
    const double before = heapMb();
    const auto value = make();
    benchmark::DoNotOptimize(&value);
    return heapMb() - before;
}

// Turns the event loop until the view shows a tree, timing each turn; the longest turn.
double turnUntilShown(const ThoughtTreeView& view, double worst) {
    for (int turn = 0; turn < 1'000'000 && view.scene().layout.nodes.empty(); ++turn) {
        const double start = threadCpuMs();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worst = std::max(worst, threadCpuMs() - start);
    }
    return worst;
}

void BM_SceneScale_Appear(benchmark::State& state) {
    const std::vector<TreeNode>& nodes = garden(static_cast<int>(state.range(0)));
    double worst = 0;
    for (auto _ : state) {
        StillClock clock;
        ReduceMotion reduceMotion;
        ThoughtTreeView view(clock, reduceMotion);
        view.resize(surface);
        view.show();
        QCoreApplication::sendPostedEvents();
        const double start = threadCpuMs();
        view.setInputs({.nodes = nodes});
        worst = threadCpuMs() - start;
        worst = turnUntilShown(view, worst);
    }
    state.counters["worst_ms"] = worst;
    state.counters["nodes"] = static_cast<double>(nodes.size());
}

void BM_SceneScale_Build(benchmark::State& state) {
    const std::vector<TreeNode>& nodes = garden(static_cast<int>(state.range(0)));
    TreeGrowth growth;
    growth.isWhole = true;
    double held = 0;
    for (auto _ : state) {
        LabelMeasureCache measure(LabelTextMeasurer{});
        LabelTextCache texts;
        const double before = heapMb();
        const TreeScene scene = TreeScene::make({std::make_shared<const std::vector<TreeNode>>(nodes), "root",
                                                 std::nullopt, QSizeF(surface), &growth},
                                                std::ref(measure), texts);
        held = heapMb() - before;
        benchmark::DoNotOptimize(scene.labels.data());
    }
    state.counters["heap_mb"] = held;
}

// The whole tree's scene playing `growth`, its labels measured afresh.
TreeScene sceneGrowing(const std::vector<TreeNode>& nodes, const TreeGrowth& growth) {
    LabelMeasureCache measure(LabelTextMeasurer{});
    LabelTextCache texts;
    return TreeScene::make({std::make_shared<const std::vector<TreeNode>>(nodes), "root", std::nullopt,
                            QSizeF(surface), &growth},
                           std::ref(measure), texts);
}

void BM_SceneScale_GrowthSweep(benchmark::State& state) {
    const std::vector<TreeNode>& nodes = garden(static_cast<int>(state.range(0)));
    TreeGrowth growth;
    growth.isWhole = true;
    // One frame in four at 60 frames a second.
    sweepGrowth(state, sceneGrowing(nodes, growth), surface, 4000.0 / 60);
}

// The growth a review brings: the last conversation's nodes are new, and the tree before it moves into
// the new layout.
void BM_SceneScale_ReviewSweep(benchmark::State& state) {
    const std::vector<TreeNode>& nodes = garden(static_cast<int>(state.range(0)));
    const std::string last = nodes.back().conversation;
    std::set<std::string> grown;
    std::vector<TreeNode> previous;
    for (const TreeNode& node : nodes) {
        if (node.conversation == last) {
            grown.insert(node.id);
        } else {
            previous.push_back(node);
        }
    }
    TreeGrowth growth;
    growth.calls = {last};
    growth.nodes = std::move(grown);
    growth.previousNodes = std::move(previous);
    // One frame in four at 60 frames a second.
    sweepGrowth(state, sceneGrowing(nodes, growth), surface, 4000.0 / 60);
}

struct ShownGarden {
    StillClock clock;
    ReduceMotion reduceMotion;
    ThoughtTreeView view{clock, reduceMotion};
    QImage image{surface, QImage::Format_ARGB32_Premultiplied};

    explicit ShownGarden(std::vector<TreeNode> nodes) {
        view.resize(surface);
        view.show();
        view.setInputs({.nodes = std::move(nodes)});
        turnUntilShown(view, 0);
    }

    void paint() {
        image.fill(Qt::white);
        QPainter painter(&image);
        view.render(&painter);
    }
};

void BM_SceneScale_Zoom(benchmark::State& state) {
    ShownGarden shown(garden(static_cast<int>(state.range(0))));
    const QPoint middle(surface.width() / 2, surface.height() / 2);
    double worst = 0;
    for (auto _ : state) {
        for (const int notches : {1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1}) {
            const double start = threadCpuMs();
            QWheelEvent wheel(middle, shown.view.mapToGlobal(middle), QPoint(0, 40 * notches),
                              QPoint(0, 120 * notches), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(&shown.view, &wheel);
            shown.paint();
            worst = std::max(worst, threadCpuMs() - start);
        }
    }
    state.counters["worst_ms"] = worst;
}

void BM_SceneScale_PointerMove(benchmark::State& state) {
    ShownGarden shown(garden(static_cast<int>(state.range(0))));
    double worst = 0;
    int moves = 0;
    for (auto _ : state) {
        for (int x = 0; x < surface.width(); x += 7, ++moves) {
            const QPointF at(x, surface.height() * 0.35 + (x % 140));
            const double start = threadCpuMs();
            QMouseEvent move(QEvent::MouseMove, at, shown.view.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(&shown.view, &move);
            worst = std::max(worst, threadCpuMs() - start);
        }
    }
    state.counters["worst_ms"] = worst;
    state.counters["moves"] = moves;
}

void BM_SceneScale_Shown(benchmark::State& state) {
    double held = 0;
    for (auto _ : state) {
        std::vector<TreeNode> nodes = garden(static_cast<int>(state.range(0)));
        const double before = heapMb();
        auto shown = std::make_unique<ShownGarden>(std::move(nodes));
        shown->paint();
        held = heapMb() - before;
    }
    state.counters["heap_mb"] = held;
}

void BM_SceneScale_Held(benchmark::State& state) {
    const int conversations = static_cast<int>(state.range(0));
    TreeGrowth whole;
    whole.isWhole = true;
    // The fonts and their caches are set up by a first scene, before anything is counted.
    {
        LabelMeasureCache measure(LabelTextMeasurer{});
        LabelTextCache texts;
        TreeScene::make({std::make_shared<const std::vector<TreeNode>>(garden(conversations)), "root",
                         std::nullopt, QSizeF(surface), &whole},
                        std::ref(measure), texts);
    }
    for (auto _ : state) {
        state.counters["nodes_mb"] = heldBy([&] { return garden(conversations); });
        const auto shared = std::make_shared<const std::vector<TreeNode>>(garden(conversations));
        state.counters["layout_mb"] = heldBy([&] {
            LabelMeasureCache measure(LabelTextMeasurer{});
            return ThoughtTreeLayout::compute(shared, surface.width(), surface.height(), "root", std::nullopt,
                                              std::ref(measure));
        });
        state.counters["measure_cache_mb"] = heldBy([&] {
            auto measure = std::make_unique<LabelMeasureCache>(LabelTextMeasurer{});
            ThoughtTreeLayout::compute(shared, surface.width(), surface.height(), "root", std::nullopt,
                                       std::ref(*measure));
            return measure;
        });
        // Each scene with caches of its own, so that one scene's texts are not another's.
        const auto sceneHeld = [&](const TreeGrowth* growth) {
            return heldBy([&] {
                LabelMeasureCache measure(LabelTextMeasurer{});
                LabelTextCache texts;
                return TreeScene::make({shared, "root", std::nullopt, QSizeF(surface), growth},
                                       std::ref(measure), texts);
            });
        };
        const double scene = sceneHeld(nullptr);
        LabelMeasureCache measure(LabelTextMeasurer{});
        const TreeLayoutResult layout = ThoughtTreeLayout::compute(shared, surface.width(), surface.height(),
                                                                   "root", std::nullopt, std::ref(measure));
        const double index =
            heldBy([&] { return TreeBoxIndex(TreeRenderer::reachBoxes(layout, std::nullopt)); });
        state.counters["box_index_mb"] = index;
        state.counters["labels_mb"] = scene - state.counters["layout_mb"] - index;
        state.counters["growth_schedule_mb"] = sceneHeld(&whole) - scene;
        malloc_trim(0);
        const double rssBefore = residentMb();
        auto shown = std::make_unique<ShownGarden>(garden(conversations));
        shown->paint();
        state.counters["rss_mb"] = residentMb() - rssBefore;
        malloc_trim(0);
        state.counters["rss_trimmed_mb"] = residentMb() - rssBefore;
    }
}

BENCHMARK(BM_SceneScale_Appear)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SceneScale_Build)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SceneScale_GrowthSweep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SceneScale_ReviewSweep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SceneScale_Zoom)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SceneScale_PointerMove)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SceneScale_Shown)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SceneScale_Held)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace wrenfal
