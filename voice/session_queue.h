#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace wrenfal {

// A running repeating timer; dropping it stops it.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
};

// A voice session's serial work queue with its clock and timers. The real one
// is a worker thread with QTimer and steady_clock; tests drive a manual one.
class SessionQueue {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~SessionQueue() = default;

    // Any thread: runs `work` on the queue after everything posted before it.
    virtual void post(std::function<void()> work) = 0;

    // The calls below are made on the queue.
    virtual Clock::time_point now() const = 0;
    // Runs `work` on the queue once `delay` has passed.
    virtual void after(Clock::duration delay, std::function<void()> work) = 0;
    // Runs `tick` on the queue at once, then every `interval`, until the timer is dropped.
    virtual std::unique_ptr<RepeatingTimer> every(Clock::duration interval, std::function<void()> tick) = 0;
};

} // namespace wrenfal
