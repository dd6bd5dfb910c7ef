#pragma once

// A frame's cost as the main thread's processor time: on a shared machine the wall clock also counts
// the time other programs held the processor. And what the tree benchmarks time frames with.

#include "paper/frame_clock.h"
#include "tree/view/tree_pan_zoom.h"
#include "tree/view/tree_renderer.h"
#include "tree/view/tree_scene.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>

namespace wrenfal {

inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A clock that never ticks: the tree stands still.
class StillClock final : public FrameClock {
public:
    FrameTime now() const override { return FrameTime{std::chrono::hours(1)}; }

private:
    void startTicking() override {}
    void stopTicking() override {}
};

// Draws `scene` every `stepMs` of its growth, from its start to its end, into an image of `size`:
// `frames`, the slowest frame of the last sweep (`worst_ms`) and when in the growth it came (`worst_at_ms`).
inline void sweepGrowth(benchmark::State& state, const TreeScene& scene, QSize size, double stepMs) {
    const TreePanZoom panZoom(TreeZoomLimits{QSizeF(size), scene.layout.fit});
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    double worst = 0;
    double worstAt = 0;
    int frames = 0;
    for (auto _ : state) {
        worst = 0;
        frames = 0;
        for (double at = 0; at <= scene.schedule->duration + 1000.0 / 60; at += stepMs, ++frames) {
            const double start = threadCpuMs();
            image.fill(Qt::white);
            QPainter painter(&image);
            TreeRenderer::draw(painter, TreeMoment::at(scene, at), {&panZoom, {}}, QImage());
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
            const double took = threadCpuMs() - start;
            if (took > worst) {
                worst = took;
                worstAt = at;
            }
        }
    }
    state.counters["frames"] = frames;
    state.counters["worst_ms"] = worst;
    state.counters["worst_at_ms"] = worstAt;
}

} // namespace wrenfal
