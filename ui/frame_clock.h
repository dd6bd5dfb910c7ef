#pragma once

// The display-frame clock shared by every animated view of the application (one per application,
// passed to the views). A view asks for frames only while something of it moves and cancels when it is
// still, so an idle window wakes nobody.

#include <QTimer>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

class QObject;

namespace wrenfal {

using FrameTime = std::chrono::steady_clock::time_point;

// Seconds from `from` to `to` as a real number.
inline double secondsBetween(FrameTime from, FrameTime to) {
    return std::chrono::duration<double>(to - from).count();
}

class FrameClock {
public:
    using OnFrame = std::function<void(FrameTime)>;

    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;
    virtual ~FrameClock() = default;

    virtual FrameTime now() const = 0;

    // `client` gets `onFrame` on every frame until it cancels; asking again replaces its callback.
    void requestFrames(const QObject* client, OnFrame onFrame);
    void cancelFrames(const QObject* client);
    bool isRequested(const QObject* client) const;
    // True while any client asks for frames.
    bool isRunning() const { return !clients_.empty(); }

protected:
    FrameClock() = default;
    // Calls every client that asks at `time`; clients may request or cancel from inside their callback.
    void deliverFrame(FrameTime time);
    virtual void startTicking() = 0;
    virtual void stopTicking() = 0;

private:
    std::vector<std::pair<const QObject*, OnFrame>> clients_;
};

// Ticks from a precise timer at the primary screen's refresh rate (60 Hz without a screen).
class DisplayFrameClock final : public FrameClock {
public:
    DisplayFrameClock();
    FrameTime now() const override;

private:
    void startTicking() override;
    void stopTicking() override;

    QTimer timer_;
};

} // namespace wrenfal
