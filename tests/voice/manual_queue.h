#pragma once

#include "voice/session_queue.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace wrenfal::testing {

// A session queue whose time moves only when a test says so. Posted work runs
// in runPending() and advance(); timers fire in due order, each at its own time.
class ManualQueue final : public SessionQueue {
public:
    void post(std::function<void()> work) override;
    Clock::time_point now() const override { return now_; }
    void after(Clock::duration delay, std::function<void()> work) override;
    std::unique_ptr<RepeatingTimer> every(Clock::duration interval, std::function<void()> tick) override;

    void runPending();
    void advance(Clock::duration by);
    // Time since the queue was made.
    Clock::duration elapsed() const { return now_ - start; }

    const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1000);

private:
    struct Timer {
        Clock::time_point due;
        std::uint64_t order;
        std::function<void()> work;
        Clock::duration interval{};
        std::shared_ptr<bool> alive; // repeating timers only
    };

    std::mutex lock_;
    std::deque<std::function<void()>> posted_;
    std::vector<Timer> timers_;
    Clock::time_point now_ = start;
    std::uint64_t order_ = 0;
};

} // namespace wrenfal::testing
