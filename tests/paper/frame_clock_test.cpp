/*
 * Exercises the sharing of one frame clock among several subscriptions, first with a clock
 * advanced by hand and then with the timer-driven one. The clock starts with the first request and
 * stops with the last cancellation, whether that comes from a call or from the end of the
 * subscription's life. The manual clock's counters of starts, stops and delivered frames make
 * these transitions visible, while the timer-driven tests have to run until enough frames have
 * come.
 */
#include "manual_frame_clock.h"
#include "paper/frame_clock.h"
#include "spin_until.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace wrenfal {
namespace {

TEST(FrameClock, RunsOnlyWhileSomeoneAsks_WithManualClock) {
    ManualFrameClock clock;
    FrameSubscription a(clock);
    FrameSubscription b(clock);
    int aFrames = 0;
    int bFrames = 0;
    clock.advance(16);
    EXPECT_EQ(clock.framesDelivered, 0);

    a.start([&](FrameTime) { ++aFrames; });
    b.start([&](FrameTime) { ++bFrames; });
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(clock.starts, 1);
    clock.advance(16);
    a.stop();
    EXPECT_TRUE(clock.isRunning());
    // Only b still asks, so this frame brings b to 2 while a stays at 1.
    clock.advance(16);
    b.stop();
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.stops, 1);
    clock.advance(16);

    EXPECT_EQ(aFrames, 1);
    EXPECT_EQ(bFrames, 2);
    // Cancelling a client that never asked changes nothing.
    a.stop();
    EXPECT_EQ(clock.stops, 1);
}

TEST(FrameClock, ASubscriptionStopsWhenItsOwnerGoes_WithManualClock) {
    ManualFrameClock clock;
    int frames = 0;
    int owner = 0;
    // The optional lets the test end the subscription's life midway, with reset(), while the clock
    // is still there.
    std::optional<FrameSubscription> subscription(std::in_place, clock, &owner);
    subscription->start([&](FrameTime) { ++frames; });
    EXPECT_TRUE(clock.isRequested(&owner)) << "the clock knows it by its owner";
    EXPECT_TRUE(subscription->isActive());
    clock.advance(16);
    subscription.reset();
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.stops, 1);
    clock.advance(16);
    EXPECT_EQ(frames, 1);
}

TEST(FrameClock, AskingAgainReplacesTheCallback_WithManualClock) {
    ManualFrameClock clock;
    FrameSubscription client(clock);
    std::vector<int> calls;
    client.start([&](FrameTime) { calls.push_back(1); });
    client.start([&](FrameTime) { calls.push_back(2); });
    clock.advance(16);
    EXPECT_EQ(calls, std::vector<int>{2});
    EXPECT_EQ(clock.starts, 1);
}

TEST(FrameClock, ClientsMayCancelAndAskFromInsideAFrame_WithManualClock) {
    ManualFrameClock clock;
    FrameSubscription first(clock);
    FrameSubscription second(clock);
    FrameSubscription late(clock);
    std::vector<FrameTime> firstTimes;
    int secondFrames = 0;
    int lateFrames = 0;
    // The outcome relies on callbacks running in the order of the requests: first runs before
    // second and so can still keep it out of this frame.
    first.start([&](FrameTime time) {
        firstTimes.push_back(time);
        // Cancels a client not yet called in this frame, cancels itself and brings in a new one.
        second.stop();
        first.stop();
        late.start([&](FrameTime) { ++lateFrames; });
    });
    second.start([&](FrameTime) { ++secondFrames; });
    clock.advance(16);
    EXPECT_EQ(firstTimes, std::vector<FrameTime>{clock.now()});
    EXPECT_EQ(secondFrames, 0);
    EXPECT_EQ(lateFrames, 0); // joins from the next frame on
    clock.advance(16);
    EXPECT_EQ(lateFrames, 1);
    EXPECT_EQ(firstTimes.size(), 1u);
}

TEST(DisplayFrameClock, DeliversFramesFromItsTimerAndStopsWhenCancelled) {
    DisplayFrameClock clock;
    FrameSubscription client(clock);
    std::vector<FrameTime> times;
    client.start([&](FrameTime time) { times.push_back(time); });
    testing::spinUntil([&] { return times.size() >= 3; });
    // Fatal on failure, since times[0] and times[1] are read next.
    ASSERT_GE(times.size(), 3u);
    EXPECT_LT(times[0], times[1]);
    EXPECT_LE(times.back(), clock.now());
    client.stop();
    EXPECT_FALSE(clock.isRunning());
    const auto delivered = times.size();
    // Gives a tick still pending after the stop the chance to arrive, for at most 50 ms.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(times.size(), delivered);
}

// The frame-time log's source: one report per run of ticks, with every frame of it counted.
TEST(DisplayFrameClock, ReportsEachRunOfTicksAsItEnds) {
    // Declared before the clock, so the list its report callback writes to outlives it.
    std::vector<FrameRun> runs;
    DisplayFrameClock clock([&](const FrameRun& run) { runs.push_back(run); });
    FrameSubscription client(clock);
    for (int run = 1; run <= 2; ++run) {
        int frames = 0;
        client.start([&](FrameTime) { ++frames; });
        testing::spinUntil([&] { return frames >= 3; });
        // In pass 1 the list must still be empty and in pass 2 hold just the first report;
        // stopping the sole client ends the run and adds the next.
        ASSERT_EQ(runs.size(), static_cast<std::size_t>(run - 1)) << "nothing reported while it runs";
        client.stop();
        ASSERT_EQ(runs.size(), static_cast<std::size_t>(run));
        EXPECT_EQ(runs.back().frames, frames);
        EXPECT_GT(runs.back().longestFrameMs, 0);
        EXPECT_GE(runs.back().durationMs, runs.back().longestFrameMs);
    }
}

} // namespace
} // namespace wrenfal
