// A window dragged narrower and wider with a 500-node garden on screen: each step is one frame (the view
// resized, its scene built for the new size, then painted). Crossing the widths where labels are set
// narrower measures and sets every label again. `worst_ms` is the slowest step of the last pass, in
// processor time.

#include "frame_timer.h"
#include "garden_of_500.h"
#include "paper/frame_clock.h"
#include "paper/reduce_motion.h"
#include "tree/view/thought_tree_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace wrenfal {
namespace {

void BM_TreeResizeFrames(benchmark::State& state) {
    StillClock clock;
    ReduceMotion reduceMotion;
    ThoughtTreeView view(clock, reduceMotion);
    view.setInputs({.nodes = gardenOf500()});
    view.resize(1000, 560);
    view.show();
    QCoreApplication::sendPostedEvents();
    // From a wide window to a narrow one and back, a few points a frame as a drag does.
    std::vector<int> widths;
    for (int w = 1000; w >= 380; w -= 12) {
        widths.push_back(w);
    }
    for (int w = 380; w <= 1000; w += 12) {
        widths.push_back(w);
    }
    QImage image(QSize(1000, 560), QImage::Format_ARGB32_Premultiplied);
    double worst = 0;
    int worstWidth = 0;
    for (auto _ : state) {
        worst = 0;
        for (const int width : widths) {
            const double start = threadCpuMs();
            view.resize(width, 560);
            QCoreApplication::sendPostedEvents();
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                view.render(&painter);
            }
            benchmark::DoNotOptimize(image.constBits());
            const double ms = threadCpuMs() - start;
            if (ms > worst) {
                worst = ms;
                worstWidth = width;
            }
        }
    }
    state.counters["frames"] = static_cast<double>(widths.size());
    state.counters["worst_ms"] = worst;
    state.counters["worst_width"] = worstWidth;
}

BENCHMARK(BM_TreeResizeFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace wrenfal
