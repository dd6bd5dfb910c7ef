#include "state/store_platform.h"

#include <qcoro/qcorotimer.h>

namespace wrenfal {

Sleeper timerSleeper()
{
    return [](std::chrono::milliseconds duration) -> QCoro::Task<> { co_await QCoro::sleepFor(duration); };
}

} // namespace wrenfal
