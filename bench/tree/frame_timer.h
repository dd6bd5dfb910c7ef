#pragma once

// A frame's cost as the main thread's processor time: on a shared machine the wall clock also counts
// the time other programs held the processor.

#include <ctime>

namespace wrenfal {

inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

} // namespace wrenfal
