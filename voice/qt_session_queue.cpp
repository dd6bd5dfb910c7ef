/*
 * Runs a session's work and timers in one Qt thread by tying them to a context object. The posting
 * methods hold lock_ while they test and use context_, so a close from another thread cannot fall
 * in between. close must come before the context is destroyed, since context_ is a plain pointer.
 */
#include "qt_session_queue.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace wrenfal {
namespace {

// Rounding up keeps a timer from firing early: 1.2 ms becomes 2 ms. A negative delay becomes 0.
std::chrono::milliseconds roundedUp(SessionQueue::Clock::duration delay) {
    return std::chrono::ceil<std::chrono::milliseconds>(
        std::max(delay, SessionQueue::Clock::duration::zero()));
}

class QtRepeatingTimer final : public RepeatingTimer {
public:
    explicit QtRepeatingTimer(QTimer* timer)
        : timer_(timer) {}
    // Dropped on the queue, like every other use of the queue's timers.
    ~QtRepeatingTimer() override { delete timer_.data(); }

private:
    // The context is the timer's parent and may delete it first; the pointer then reads null and
    // the destructor has nothing to delete.
    QPointer<QTimer> timer_;
};

} // namespace

void QtSessionQueue::post(std::function<void()> work) {
    std::lock_guard guard(lock_);
    if (context_)
        QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

void QtSessionQueue::after(Clock::duration delay, std::function<void()> work) {
    std::lock_guard guard(lock_);
    if (context_)
        QTimer::singleShot(roundedUp(delay), Qt::PreciseTimer, context_, std::move(work));
}

std::unique_ptr<RepeatingTimer> QtSessionQueue::every(Clock::duration interval, std::function<void()> tick) {
    std::lock_guard guard(lock_);
    // After close the caller still gets an object to hold, one that does not tick.
    if (!context_)
        return std::make_unique<QtRepeatingTimer>(nullptr);
    auto* timer = new QTimer(context_);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(roundedUp(interval));
    QObject::connect(timer, &QTimer::timeout, timer, tick);
    timer->start();
    // The first tick at once; it is dropped with the timer.
    QMetaObject::invokeMethod(timer, tick, Qt::QueuedConnection);
    return std::make_unique<QtRepeatingTimer>(timer);
}

void QtSessionQueue::close() {
    std::lock_guard guard(lock_);
    context_ = nullptr;
}

} // namespace wrenfal
