#pragma once

#include <chrono>
#include <functional>

namespace wrenfal::testing {

// Every bound on a wait is this many times what the step takes on an idle machine
// (WRENFAL_TEST_PATIENCE, 4 unless set): a test waits for a state, and a busy machine only makes
// it wait longer.
long patience();

// Runs the Qt event loop until `done` holds or `timeout` (times WRENFAL_TEST_PATIENCE, 4 unless
// set) passes; true when it held.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

} // namespace wrenfal::testing
