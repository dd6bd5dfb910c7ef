/*
 * Runs posted work in order on one thread, which shares ownership of the queue so that it can
 * finish after the handle is gone.
 */
#include "serial_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace wrenfal::rtc {

struct SerialWorker::Queue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool stopping = false;

    void run() {
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return stopping || !work.empty(); });
            // Checks the queue, not `stopping`, so work queued before the stop still runs.
            if (work.empty())
                return;
            auto next = std::move(work.front());
            work.pop_front();
            // Work runs unlocked, so it may post more.
            guard.unlock();
            next();
            // Destroys the captures before locking again: they may hold the last handle, whose
            // destructor takes this same lock.
            next = nullptr;
            guard.lock();
        }
    }
};

SerialWorker::SerialWorker()
    : queue_(std::make_shared<Queue>())
    , thread_([queue = queue_] { queue->run(); }) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard guard(queue_->lock);
        queue_->stopping = true;
    }
    queue_->wake.notify_one();
    // A thread cannot join itself.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void SerialWorker::post(std::function<void()> work) {
    {
        std::lock_guard guard(queue_->lock);
        if (queue_->stopping)
            return;
        queue_->work.push_back(std::move(work));
    }
    queue_->wake.notify_one();
}

} // namespace wrenfal::rtc
