#include "serial_worker.h"

namespace wrenfal::rtc {

SerialWorker::SerialWorker()
    : thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialWorker::post(std::function<void()> work) {
    {
        std::lock_guard guard(lock_);
        if (stopping_)
            return;
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialWorker::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !work_.empty(); });
        if (work_.empty())
            return;
        auto next = std::move(work_.front());
        work_.pop_front();
        guard.unlock();
        next();
        next = nullptr;
        guard.lock();
    }
}

} // namespace wrenfal::rtc
