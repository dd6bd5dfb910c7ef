#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <sched.h>
#include <system_error>
#include <thread>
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
    const auto threads = std::min(usableProcessors(), count);
    std::vector<std::jthread> helpers;
    try {
        for (std::size_t i = 1; i < threads; ++i)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers only make the work slower; it never fails.
    }
    work();
}

} // namespace wrenfal
