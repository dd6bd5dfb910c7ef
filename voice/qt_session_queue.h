#pragma once

#include "voice/session_queue.h"

#include <QObject>
#include <mutex>

namespace wrenfal {

// A session queue on the thread of `context`: posted work and timers run in
// that thread's event loop, timers are precise, the clock is steady_clock.
// After close() nothing more is posted, and pending work is dropped with the
// context.
class QtSessionQueue final : public SessionQueue {
public:
    explicit QtSessionQueue(QObject* context)
        : context_(context) {}

    void post(std::function<void()> work) override;
    Clock::time_point now() const override { return Clock::now(); }
    void after(Clock::duration delay, std::function<void()> work) override;
    std::unique_ptr<RepeatingTimer> every(Clock::duration interval, std::function<void()> tick) override;

    // Any thread.
    void close();

private:
    mutable std::mutex lock_;
    QObject* context_;
};

} // namespace wrenfal
