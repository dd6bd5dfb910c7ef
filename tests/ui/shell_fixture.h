#pragma once

// The window's views over a real store: a real library in a temporary folder, real preferences and a
// real HTTP service on 127.0.0.1 (the store tests' fixture), with the frame clock moved by hand.

#include "manual_frame_clock.h"
#include "paper/reduce_motion.h"
#include "paper/sprout_ink.h"
#include "store_fixture.h"
#include "ui/root_view.h"
#include "ui/shell_context.h"

#include <QImage>
#include <QWidget>
#include <memory>

namespace wrenfal::testing {

class ShellTest : public StoreTest {
protected:
    ShellContext context() { return {store(), clock_, reduceMotion_, sprouts_}; }

    // A root view shown at `size` over the current store.
    RootView& showRoot(QSize size);
    RootView& root() { return *root_; }

    // A store after the first refresh for a user named Ada: with one reviewed conversation (the garden)
    // or none (the first welcome).
    WrenfalStore& gardenStore();
    WrenfalStore& welcomeStore();

    // Lets deferred deletions and queued events through.
    static void flush();

    // In step with the store's growths, which start at the steady clock's time.
    ManualFrameClock clock_{FrameTime::clock::now()};
    ReduceMotion reduceMotion_;
    SproutInkCache sprouts_;
    std::unique_ptr<RootView> root_;
};

// `child`'s rectangle in `ancestor`'s coordinates.
QRect geometryIn(const QWidget& child, const QWidget& ancestor);

// Runs of light pixels (brightness over half) along row `y` of `image` between x0 and x1.
struct LightRun {
    int start = 0;
    int length = 0;
};
std::vector<LightRun> lightRuns(const QImage& image, int y, int x0, int x1);

} // namespace wrenfal::testing
