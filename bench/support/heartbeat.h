#pragma once

#include <functional>

namespace wrenfal::bench {

struct Stall {
    double longestMs = 0; // the longest gap between two ticks, or between the last tick and the end
    double totalMs = 0;   // from `start` until `done` held
};

// Runs the event loop until `done` holds while a 1 ms heartbeat ticks on this (the main) thread.
Stall measureStall(const std::function<void()>& start, const std::function<bool()>& done);

} // namespace wrenfal::bench
