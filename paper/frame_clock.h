#pragma once

// The display-frame clock shared by every animated view of the application (one per application,
// passed to the views). A view asks for frames only while something of it moves and cancels when it is
// still, so an idle window wakes nobody.

#include "paper/easing.h"

#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

namespace wrenfal {

class FrameClock {
public:
    using OnFrame = std::function<void(FrameTime)>;

    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;
    virtual ~FrameClock() = default;

    virtual FrameTime now() const = 0;

    // True while `client` (a subscription's owner) gets frames.
    bool isRequested(const void* client) const;
    // True while any client asks for frames.
    bool isRunning() const { return !clients_.empty(); }

protected:
    FrameClock() = default;
    // Calls every client that asks at `time`; clients may request or cancel from inside their callback.
    void deliverFrame(FrameTime time);
    virtual void startTicking() = 0;
    virtual void stopTicking() = 0;

private:
    // Only subscriptions ask and cancel, so that no owner can forget to cancel.
    friend class FrameSubscription;
    // `client` gets `onFrame` on every frame until it cancels; asking again replaces its callback.
    void requestFrames(const void* client, OnFrame onFrame);
    void cancelFrames(const void* client);

    std::vector<std::pair<const void*, OnFrame>> clients_;
};

// One owner's frames: held as a member, it stops asking for frames when the owner goes, so no view has to
// remember to cancel.
class FrameSubscription {
public:
    // The clock knows the subscription by `owner` (the subscription itself when none is given).
    explicit FrameSubscription(FrameClock& clock, const void* owner = nullptr)
        : clock_(clock)
        , key_(owner != nullptr ? owner : this) {}
    FrameSubscription(const FrameSubscription&) = delete;
    FrameSubscription& operator=(const FrameSubscription&) = delete;
    ~FrameSubscription() { stop(); }

    // Frames go to `onFrame` from the next tick on, replacing an earlier callback.
    void start(FrameClock::OnFrame onFrame) { clock_.requestFrames(key_, std::move(onFrame)); }
    void stop() { clock_.cancelFrames(key_); }
    bool isActive() const { return clock_.isRequested(key_); }
    FrameClock& clock() const { return clock_; }

private:
    FrameClock& clock_;
    const void* key_;
};

// One unbroken run of ticks, from the first request to the last cancel: an animation, or several at once.
struct FrameRun {
    int frames = 0;
    double durationMs = 0;
    // The longest time between two ticks (or from the start to the first): a stalled frame shows here.
    double longestFrameMs = 0;
};

// Ticks from a precise timer at the primary screen's refresh rate (60 Hz without a screen).
class DisplayFrameClock final : public FrameClock {
public:
    using OnRun = std::function<void(const FrameRun&)>;

    // `onRun`, when given, hears of every run of ticks as it ends.
    explicit DisplayFrameClock(OnRun onRun = {});
    FrameTime now() const override;

private:
    void startTicking() override;
    void stopTicking() override;
    void tick();

    QTimer timer_;
    OnRun onRun_;
    FrameTime runStart_;
    FrameTime lastTick_;
    FrameRun run_;
};

} // namespace wrenfal
