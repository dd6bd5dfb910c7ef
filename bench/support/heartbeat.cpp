#include "heartbeat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace wrenfal::bench {

Stall measureStall(const std::function<void()>& start, const std::function<bool()>& done) {
    QElapsedTimer clock;
    double longest = 0;
    qint64 last = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, double(now - last) / 1e6);
        last = now;
    });
    clock.start();
    heartbeat.start();
    start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The gap after the last tick counts too: the end of the work may be what held the loop.
    const qint64 end = clock.nsecsElapsed();
    return {std::max(longest, double(end - last) / 1e6), double(end) / 1e6};
}

} // namespace wrenfal::bench
