#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace wrenfal {

// The processors this process may run on, which may be fewer than the machine has.
inline std::size_t usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return std::size_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace detail {

// Runs a callable from `makeHelper()` on each of threads - 1 threads of its own (each made on this
// thread) and `main` on this one, and returns when all are done. A thread that cannot be started
// leaves its share to the others: fewer threads only make the work slower.
template <class MakeHelper, class Main>
void onThreads(std::size_t threads, MakeHelper makeHelper, Main main) {
    std::vector<std::jthread> helpers;
    try {
        for (std::size_t i = 1; i < threads; ++i)
            helpers.emplace_back(makeHelper());
    } catch (const std::system_error&) {
    }
    main();
}

// Items made on several threads and handed over in order on one: each thread makes the next item not
// yet taken, while no more items than `ahead` are taken and not yet handed over.
template <class Item> class OrderedItems {
public:
    OrderedItems(std::size_t count, std::size_t ahead)
        : count_(count)
        , ahead_(ahead) {}

    // A helper thread's share: making items until every one is taken or the run stopped.
    template <class Make> void help(Make& make) {
        std::unique_lock lock(mutex_);
        while (!stopped_ && next_ < count_) {
            if (!makeNext(make, lock))
                changed_.wait(lock);
        }
    }

    // The calling thread's share: handing each item to `deliver` in turn, making items when none is
    // ready, until all are handed over or `deliver` returns false.
    template <class Make, class Deliver> void deliver(Make& make, Deliver& deliver) {
        std::unique_lock lock(mutex_);
        while (delivered_ < count_) {
            const auto ready = items_.find(delivered_);
            if (ready == items_.end()) {
                if (!makeNext(make, lock))
                    changed_.wait(lock);
                continue;
            }
            Item item = std::move(ready->second);
            items_.erase(ready);
            ++delivered_;
            changed_.notify_all();
            lock.unlock();
            const bool more = deliver(std::move(item));
            lock.lock();
            if (!more)
                return;
        }
    }

    // Lets the helpers go, whatever is left.
    void stop() {
        std::lock_guard guard(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    // Makes the next item if the window allows; false when it does not.
    template <class Make> bool makeNext(Make& make, std::unique_lock<std::mutex>& lock) {
        if (stopped_ || next_ >= count_ || next_ - delivered_ >= ahead_)
            return false;
        const std::size_t index = next_++;
        lock.unlock();
        Item item = make(index);
        lock.lock();
        items_.emplace(index, std::move(item));
        changed_.notify_all();
        return true;
    }

    const std::size_t count_;
    const std::size_t ahead_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;      // the next item to make
    std::size_t delivered_ = 0; // items handed over
    std::map<std::size_t, Item> items_;
    bool stopped_ = false;
};

} // namespace detail

// Runs item(i) for every i below `count` on up to one thread per usable processor, the calling
// thread included, and returns when all are done. `makeWorker()` is called once per thread and gives
// that thread's callable, so each thread keeps its own buffers.
template <class MakeWorker> void forEachInParallel(std::size_t count, MakeWorker makeWorker) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        auto item = makeWorker();
        for (auto i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            item(i);
        }
    };
    detail::onThreads(
        std::min(usableProcessors(), count), [&] { return work; }, work);
}

// Makes item(i) for every i below `count` on up to one thread per usable processor and hands each
// to `deliver` in order on the calling thread, until all are handed over or `deliver` returns
// false. No more items than threads are made ahead of the one handed over, so that what is held stays
// a few items however many there are. `makeWorker()` is called once per thread, on the calling
// thread, and gives that thread's callable.
template <class MakeWorker, class Deliver>
void forEachInOrder(std::size_t count, MakeWorker makeWorker, Deliver deliver) {
    using Worker = decltype(makeWorker());
    using Item = std::invoke_result_t<Worker&, std::size_t>;
    const std::size_t threads = std::min(usableProcessors(), std::max<std::size_t>(count, 1));
    detail::OrderedItems<Item> items(count, threads);
    detail::onThreads(
        threads,
        [&] {
            return [&items, item = makeWorker()]() mutable {
                items.help(item);
            };
        },
        [&] {
            // Lets the helpers go before they are joined, however this ends.
            const struct Stop {
                detail::OrderedItems<Item>& items;
                ~Stop() { items.stop(); }
            } stop{items};
            auto item = makeWorker();
            items.deliver(item, deliver);
        });
}

} // namespace wrenfal
