#pragma once

#include <chrono>
#include <functional>

namespace wrenfal::testing {

// Runs the Qt event loop until `done` holds or `timeout` passes; true when it held.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

} // namespace wrenfal::testing
