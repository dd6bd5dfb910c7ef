// Pressing talk while the media engine is still starting: the engine here is a fake whose start
// the test ends, so that it controls when the engine is ready.
#include "app/voice_call_session.h"
#include "store_fixture.h"

#include <QPromise>
#include <atomic>
#include <chrono>
#include <thread>

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class SlowEngineTest : public StoreTest {
protected:
    StorePlatform platform() override {
        StorePlatform platform = voicePlatformOver(engine.future());
        platform.requestMicrophone = microphone_.permission();
        platform.sleep = sleeper_.sleeper();
        return platform;
    }

    QPromise<std::shared_ptr<rtc::MediaEngine>> engine;
};

TEST_F(SlowEngineTest, TalkWaitsForAnEngineStillStartingWithoutBlockingTheWindow_WithAnEngineTheTestStarts) {
    engine.start();
    saveName();
    WrenfalStore& store = startedStore();
    // The engine's start ends on another thread once the main thread has shown the waiting button;
    // a main thread that blocks on the engine never gets there, so the start ends anyway after a
    // generous while, and the test fails.
    std::atomic<bool> waited = false;
    std::atomic<bool> endedByTheBound = false;
    std::thread starting([&] {
        const auto bound = std::chrono::steady_clock::now() + 20s;
        while (!waited && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(1ms);
        endedByTheBound = !waited;
        if (endedByTheBound) {
            engine.addResult(std::shared_ptr<rtc::MediaEngine>());
            engine.finish();
        }
    });

    store.handlePrimaryTalkButton();
    EXPECT_TRUE(spinUntil([&] { return microphone_.requests == 1; }));
    // The store's library worker runs its jobs in order: once this one has run, whatever the press
    // asked of it has too, and its answer is on its way to the main thread.
    std::atomic<bool> workerPassed = false;
    store.discardExport(WrenfalStore::ExportBytes(new std::string, [&](const std::string* bytes) {
        delete bytes;
        workerPassed = true;
    }));
    EXPECT_TRUE(spinUntil([&] { return workerPassed.load(); }));
    settle();
    waited = true;
    starting.join();
    ASSERT_FALSE(endedByTheBound) << "the main thread waited for the engine";
    EXPECT_EQ(store.talkButtonMode(), WrenfalTalkButtonMode::waitingMic);
    EXPECT_TRUE(store.talkButtonDisabled());
    EXPECT_FALSE(store.hasActiveCall());
    EXPECT_EQ(store.screen(), WrenfalScreen::welcomeHome());

    // No engine could start: the call is made and reported lost, as any call without one.
    engine.addResult(std::shared_ptr<rtc::MediaEngine>());
    engine.finish();
    EXPECT_TRUE(spinUntil([&] { return store.noticeKey() == u"连接中断，交谈可能未完成"_s; }));
    EXPECT_EQ(store.talkButtonMode(), WrenfalTalkButtonMode::newStory);
}

} // namespace
} // namespace wrenfal::testing
