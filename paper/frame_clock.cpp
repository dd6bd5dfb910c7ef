/*
 * Hands animation frames to registered clients from one shared source. The first request starts
 * the ticking and the removal of the last client stops it, so the client list alone decides
 * whether the clock runs. DisplayFrameClock supplies the ticks from a timer: each one updates the
 * statistics of the current run and then goes to the clients, and the end of the run reports those
 * statistics to the optional callback.
 */
#include "paper/frame_clock.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <utility>

namespace wrenfal {

void FrameClock::requestFrames(const void* client, OnFrame onFrame) {
    // Read before the list grows, since isRunning only looks at whether the list is empty.
    const bool wasRunning = isRunning();
    auto found =
        std::find_if(clients_.begin(), clients_.end(), [client](const auto& c) { return c.first == client; });
    if (found != clients_.end()) {
        found->second = std::move(onFrame);
    } else {
        clients_.emplace_back(client, std::move(onFrame));
    }
    if (!wasRunning) {
        startTicking();
    }
}

void FrameClock::cancelFrames(const void* client) {
    const auto removed = std::erase_if(clients_, [client](const auto& c) { return c.first == client; });
    // The count matters: a subscription cancels in its destructor even when it is not active, and
    // that must not stop and report a run a second time.
    if (removed > 0 && clients_.empty()) {
        stopTicking();
    }
}

bool FrameClock::isRequested(const void* client) const {
    return std::any_of(clients_.begin(), clients_.end(),
                       [client](const auto& c) { return c.first == client; });
}

void FrameClock::deliverFrame(FrameTime time) {
    // Walks a snapshot of the keys, because callbacks may add or erase clients and so invalidate
    // iterators into the list. A client added during this frame waits for the next one.
    std::vector<const void*> order;
    order.reserve(clients_.size());
    for (const auto& c : clients_) {
        order.push_back(c.first);
    }
    for (const void* client : order) {
        // A client cancelled by an earlier callback of this frame is skipped. The callback is copied so
        // that it survives its client asking again from inside it.
        auto found = std::find_if(clients_.begin(), clients_.end(),
                                  [client](const auto& c) { return c.first == client; });
        if (found != clients_.end()) {
            const OnFrame onFrame = found->second;
            onFrame(time);
        }
    }
}

DisplayFrameClock::DisplayFrameClock(OnRun onRun)
    : onRun_(std::move(onRun)) {
    // Stays in force without a GUI application, a screen or a reported rate above 1; the interval
    // is then floor(16.67) = 16 ms.
    qreal rate = 60;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen();
            screen != nullptr && screen->refreshRate() > 1) {
            rate = screen->refreshRate();
        }
    }
    timer_.setTimerType(Qt::PreciseTimer);
    // Round the period down so that no display frame goes without a tick.
    timer_.setInterval(std::max(1, static_cast<int>(std::floor(1000.0 / rate))));
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
}

FrameTime DisplayFrameClock::now() const {
    return std::chrono::steady_clock::now();
}

void DisplayFrameClock::tick() {
    const FrameTime time = now();
    // The statistics are updated before delivery, because a callback may cancel the last client
    // and so end and report the run from inside deliverFrame.
    run_.longestFrameMs = std::max(run_.longestFrameMs, millisecondsBetween(lastTick_, time));
    ++run_.frames;
    lastTick_ = time;
    deliverFrame(time);
}

void DisplayFrameClock::startTicking() {
    runStart_ = lastTick_ = now();
    run_ = {};
    timer_.start();
}

void DisplayFrameClock::stopTicking() {
    timer_.stop();
    if (onRun_) {
        run_.durationMs = millisecondsBetween(runStart_, now());
        onRun_(run_);
    }
}

} // namespace wrenfal
