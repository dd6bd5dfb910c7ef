/*
 * Keeps the Qt event loop turning on the calling thread until a condition holds or a deadline,
 * stretched by a factor from the environment, has passed.
 */
#include "wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdlib>

namespace wrenfal::testing {

long patience() {
    const char* set = std::getenv("WRENFAL_TEST_PATIENCE");
    const long factor = set ? std::strtol(set, nullptr, 10) : 4;
    // Text that is no number parses as 0, so it ends up as 1, like a negative factor.
    return factor > 0 ? factor : 1;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout * patience();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

} // namespace wrenfal::testing
