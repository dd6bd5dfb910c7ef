#include "manual_queue.h"

#include <algorithm>

namespace wrenfal::testing {
namespace {

class ManualTimer final : public RepeatingTimer {
public:
    explicit ManualTimer(std::shared_ptr<bool> alive)
        : alive_(std::move(alive)) {}
    ~ManualTimer() override { *alive_ = false; }

private:
    std::shared_ptr<bool> alive_;
};

} // namespace

void ManualQueue::post(std::function<void()> work) {
    std::lock_guard guard(lock_);
    posted_.push_back(std::move(work));
}

void ManualQueue::after(Clock::duration delay, std::function<void()> work) {
    timers_.push_back({now_ + delay, order_++, std::move(work), {}, nullptr});
}

std::unique_ptr<RepeatingTimer> ManualQueue::every(Clock::duration interval, std::function<void()> tick) {
    auto alive = std::make_shared<bool>(true);
    post([alive, tick] {
        if (*alive)
            tick();
    });
    timers_.push_back({now_ + interval, order_++, tick, interval, alive});
    return std::make_unique<ManualTimer>(alive);
}

void ManualQueue::runPending() {
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard guard(lock_);
            if (posted_.empty())
                return;
            next = std::move(posted_.front());
            posted_.pop_front();
        }
        next();
    }
}

void ManualQueue::advance(Clock::duration by) {
    const auto target = now_ + by;
    runPending();
    for (;;) {
        std::erase_if(timers_, [](const Timer& timer) { return timer.alive && !*timer.alive; });
        const auto next =
            std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
        if (next == timers_.end() || next->due > target)
            break;
        Timer timer = std::move(*next);
        timers_.erase(next);
        now_ = timer.due;
        if (timer.alive)
            timers_.push_back(
                {timer.due + timer.interval, order_++, timer.work, timer.interval, timer.alive});
        timer.work();
        runPending();
    }
    now_ = target;
}

} // namespace wrenfal::testing
