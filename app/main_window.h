#pragma once

#include "paper/desktop_motion.h"
#include "paper/frame_clock.h"
#include "paper/reduce_motion.h"
#include "paper/sprout_ink.h"

#include <QMainWindow>
#include <functional>

class QAction;

namespace wrenfal {

class RootView;
class WrenfalStore;

// The one window: the root view on paper, and the settings command (Ctrl+,). The store starts when the
// window appears. The window also owns what its views share: the display-frame clock, the
// reduce-motion switch (which follows the desktop's setting while the app runs) and the sprout's strokes.
//
// On X11 the title bar belongs to the window manager and cannot be made transparent: the window keeps
// its normal decoration (which shows the title), and everything inside it is paper-coloured, with no
// title text over the content and no dragging by the background.
class MainWindow : public QMainWindow {
public:
    // `onFrameRun` hears of every run of animation frames (the frame-time log), when given. `start` runs
    // when the window appears (every time; it must start things once); by default the store's `start()`.
    explicit MainWindow(WrenfalStore& store, DisplayFrameClock::OnRun onFrameRun = {},
                        std::function<void()> start = {});
    ~MainWindow() override;

    RootView& rootView() const { return *root_; }
    QAction& settingsAction() const { return *settings_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readStore();

    WrenfalStore& store_;
    std::function<void()> start_;
    DisplayFrameClock clock_;
    ReduceMotion reduceMotion_;
    DesktopMotionFollower motionFollower_;
    SproutInkCache sprouts_;
    RootView* root_;
    QAction* settings_;
};

} // namespace wrenfal
