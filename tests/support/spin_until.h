#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <cstdlib>
#include <functional>

namespace wrenfal::testing {

// Every bound on a wait is this many times what the step takes on an idle machine
// (WRENFAL_TEST_PATIENCE, 4 unless set): a test waits for a state, and a busy machine only makes
// it wait longer.
inline long patience() {
    const char* set = std::getenv("WRENFAL_TEST_PATIENCE");
    const long factor = set ? std::strtol(set, nullptr, 10) : 4;
    return factor > 0 ? factor : 1;
}

// Runs the Qt event loop until `done` holds or `limit` (times patience()) passes; true when it held.
inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit * patience();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

} // namespace wrenfal::testing
