#pragma once

// A frame clock for tests: time stands still until the test moves it, and each move delivers one frame.

#include "paper/frame_clock.h"

#include <algorithm>
#include <chrono>

namespace wrenfal {

class ManualFrameClock final : public FrameClock {
public:
    ManualFrameClock() = default;
    // From `start` on: over a real store, whose growths start at steady-clock times.
    explicit ManualFrameClock(FrameTime start)
        : now_(start) {}

    FrameTime now() const override { return now_; }

    // Moves time on by `ms` and delivers one frame to whoever asks.
    void advance(double ms) {
        now_ +=
            std::chrono::duration_cast<FrameTime::duration>(std::chrono::duration<double, std::milli>(ms));
        if (isRunning()) {
            ++framesDelivered;
            deliverFrame(now_);
        }
    }

    // Moves time on to `time` (never back) and delivers one frame.
    void advanceTo(FrameTime time) {
        advance(std::max(std::chrono::duration<double, std::milli>(time - now_).count(), 0.0));
    }

    int framesDelivered = 0;
    int starts = 0;
    int stops = 0;

private:
    void startTicking() override { ++starts; }
    void stopTicking() override { ++stops; }

    FrameTime now_{std::chrono::hours(1)};
};

} // namespace wrenfal
