#include "manual_frame_clock.h"
#include "paper/frame_clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <gtest/gtest.h>
#include <vector>

namespace wrenfal {
namespace {

TEST(FrameClock, RunsOnlyWhileSomeoneAsks_WithManualClock) {
    ManualFrameClock clock;
    QObject a;
    QObject b;
    int aFrames = 0;
    int bFrames = 0;
    clock.advance(16);
    EXPECT_EQ(clock.framesDelivered, 0);

    clock.requestFrames(&a, [&](FrameTime) { ++aFrames; });
    clock.requestFrames(&b, [&](FrameTime) { ++bFrames; });
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(clock.starts, 1);
    clock.advance(16);
    clock.cancelFrames(&a);
    EXPECT_TRUE(clock.isRunning());
    clock.advance(16);
    clock.cancelFrames(&b);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.stops, 1);
    clock.advance(16);

    EXPECT_EQ(aFrames, 1);
    EXPECT_EQ(bFrames, 2);
    // Cancelling a client that never asked changes nothing.
    clock.cancelFrames(&a);
    EXPECT_EQ(clock.stops, 1);
}

TEST(FrameClock, AskingAgainReplacesTheCallback_WithManualClock) {
    ManualFrameClock clock;
    QObject client;
    std::vector<int> calls;
    clock.requestFrames(&client, [&](FrameTime) { calls.push_back(1); });
    clock.requestFrames(&client, [&](FrameTime) { calls.push_back(2); });
    clock.advance(16);
    EXPECT_EQ(calls, std::vector<int>{2});
    EXPECT_EQ(clock.starts, 1);
}

TEST(FrameClock, ClientsMayCancelAndAskFromInsideAFrame_WithManualClock) {
    ManualFrameClock clock;
    QObject first;
    QObject second;
    QObject late;
    std::vector<FrameTime> firstTimes;
    int secondFrames = 0;
    int lateFrames = 0;
    clock.requestFrames(&first, [&](FrameTime time) {
        firstTimes.push_back(time);
        // Cancels a client not yet called in this frame, cancels itself and brings in a new one.
        clock.cancelFrames(&second);
        clock.cancelFrames(&first);
        clock.requestFrames(&late, [&](FrameTime) { ++lateFrames; });
    });
    clock.requestFrames(&second, [&](FrameTime) { ++secondFrames; });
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
    QObject client;
    std::vector<FrameTime> times;
    clock.requestFrames(&client, [&](FrameTime time) { times.push_back(time); });
    const QDeadlineTimer deadline(5000);
    while (times.size() < 3 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_GE(times.size(), 3u);
    EXPECT_LT(times[0], times[1]);
    EXPECT_LE(times.back(), clock.now());
    clock.cancelFrames(&client);
    EXPECT_FALSE(clock.isRunning());
    const auto delivered = times.size();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(times.size(), delivered);
}

} // namespace
} // namespace wrenfal
