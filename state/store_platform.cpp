#include "state/store_platform.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace wrenfal {

Sleeper timerSleeper() {
    return [](std::chrono::milliseconds duration) -> QCoro::Task<> {
        QTimer timer;
        timer.setSingleShot(true);
        // A coarse timer may fire up to 5 % early, and a wait (the splash fade) must never end early.
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(duration);
        co_await timer;
    };
}

} // namespace wrenfal
