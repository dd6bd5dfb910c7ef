/*
 * Drives a real WrenfalStore through its launch and checks what it then shows: the screen, the
 * talk button, the notice and the fade. Tests seed the settings file and library folder, build a
 * store, start it and mark the splash animation finished, since the first presentation needs both
 * a refresh and that mark. Tables of cases run in a loop over one fixture, so the loops clear
 * leftover state between rows. Held sleeps and replies are let go by hand where the order matters.
 */
#include "store_fixture.h"

#include <QNetworkReply>
#include <QSignalSpy>

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;
using Mode = WrenfalTalkButtonMode;

const QString offlineEmpty = u"连不上 Wrenfal，请检查网络后重试"_s;
const QString offlineWithHistory = u"连不上 Wrenfal，可以先看看从前的谈话"_s;

class StartupTest : public StoreTest {};

// Each row seeds one more piece of state than the row before: language, then name, then a finished
// and reviewed conversation. The furthest step reached picks the screen, so no language leads to
// the language choice and a language without a name to the name question.
TEST_F(StartupTest, FirstRefreshPresentsTheScreenOfTheFlowTable) {
    struct Case {
        const char* launch;
        bool savedLanguage;
        bool name;
        bool conversation;
        WrenfalScreen screen;
        Mode mode;
        bool preferencesButton;
        bool welcomeFadeIn;
    };
    const Case cases[] = {
        {"first launch", false, false, false, WrenfalScreen::chooseLanguage(), Mode::hidden, false, false},
        {"language saved, no name", true, false, false, WrenfalScreen::askName(), Mode::hidden, false, false},
        {"returning user who has not talked", true, true, false, WrenfalScreen::welcomeHome(), Mode::newStory,
         true, true},
        {"conversations stored", true, true, true, WrenfalScreen::garden(), Mode::newStory, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launch);
        // Rows share one fixture. The library folder and the saved language live outside the
        // store, so resetting the store alone would let one row's data leak into the next.
        std::filesystem::remove_all(folder());
        settings_->remove(u"wrenfal.language"_s);
        if (c.savedLanguage)
            preferences_->saveLanguage(WrenfalLanguage::en);
        if (c.name)
            saveName();
        if (c.conversation)
            addCall(10, 2, true, true);

        WrenfalStore& store = makeStore();
        EXPECT_EQ(store.screen(), WrenfalScreen::splash());
        EXPECT_EQ(store.language(), c.savedLanguage ? WrenfalLanguage::en : WrenfalLanguage::zhCN);
        store.start();
        // The splash stays until its animation has ended.
        ASSERT_TRUE(spinUntil([&] { return service_.statusRequests > 0; }));
        settle();
        EXPECT_EQ(store.screen(), WrenfalScreen::splash());
        EXPECT_FALSE(store.tree().has_value());

        store.markSplashAnimationFinished();
        ASSERT_TRUE(spinUntil([&] { return store.tree().has_value(); }));
        EXPECT_EQ(store.screen(), c.screen);
        EXPECT_EQ(store.talkButtonMode(), c.mode);
        EXPECT_EQ(store.talkButtonDisabled(), c.mode == Mode::hidden);
        EXPECT_EQ(store.showPreferencesButton(), c.preferencesButton);
        EXPECT_EQ(store.welcomeFadeIn(), c.welcomeFadeIn);
        EXPECT_EQ(store.noticeKey(), std::nullopt);
        // The fade-out runs exactly when the welcome does not fade in.
        EXPECT_EQ(sleeper_.requests.size(), c.welcomeFadeIn ? 0U : 1U);
        // The sleeper outlives the store and keeps its record. Without this the fourth row would
        // also count the fades of the first two: 3 instead of 1.
        sleeper_.requests.clear();
        store_.reset();
    }
}

TEST_F(StartupTest, SplashFadesOutFor440MsOnlyOnTheFirstRefresh_WithManualClock) {
    sleeper_.manual = true;
    WrenfalStore& store = makeStore();
    QSignalSpy fading(store.splashFadingOut.changes(), &ChangeSignal::changed);
    store.start();
    store.start(); // a second appearance of the window does nothing
    store.markSplashAnimationFinished();
    ASSERT_TRUE(spinUntil([&] { return store.splashFadingOut(); }));
    ASSERT_EQ(sleeper_.requests, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(440)});
    EXPECT_EQ(store.screen(), WrenfalScreen::splash());

    // Resumes the held fade within this call, so the checks that follow need no waiting. The gate
    // also stays open, and a later sleep would pass straight through; the size check after the
    // second refresh is what rules one out.
    sleeper_.gate.releaseAll();
    EXPECT_FALSE(store.splashFadingOut());
    EXPECT_EQ(fading.count(), 2);
    EXPECT_EQ(store.screen(), WrenfalScreen::chooseLanguage());
    EXPECT_EQ(service_.statusRequests, 1);

    // A whole second refresh: it asks the service again, which takes the count from 1 to 2, but
    // adds no sleep and no change of the fading flag.
    refresh();
    EXPECT_EQ(sleeper_.requests.size(), 1U);
    EXPECT_EQ(fading.count(), 2);
    EXPECT_EQ(service_.statusRequests, 2);
}

TEST(TimerSleeper, TheSplashWaitNeverEndsEarly) {
    // A coarse timer may fire a few per cent early; the fade must get its whole 440 ms every time.
    const Sleeper sleep = timerSleeper();
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        // The clock is read before the sleep starts, so the measured span covers the whole wait
        // and can only err on the long side.
        const auto started = std::chrono::steady_clock::now();
        QCoro::Task<> wait = sleep(WrenfalStore::splashFadeDuration);
        ASSERT_TRUE(spinUntil([&] { return wait.isReady(); }));
        EXPECT_GE(std::chrono::steady_clock::now() - started, WrenfalStore::splashFadeDuration);
    }
}

// refresh() returns only when the task has ended, so a mark that was lost for coming before the
// refresh would leave this test hanging rather than failing a check.
TEST_F(StartupTest, SplashFinishedEarlyOrTwiceDoesNotHoldTheRefresh) {
    WrenfalStore& store = makeStore();
    store.markSplashAnimationFinished();
    store.markSplashAnimationFinished();
    refresh();
    EXPECT_EQ(store.screen(), WrenfalScreen::chooseLanguage());
}

// The service is stopped before the first store is built, so every row launches offline. What is
// in the library then decides the screen and which of the two notices appears, while the talk
// button offers to reconnect in each row.
TEST_F(StartupTest, OfflineLaunchKeepsConversationsReadable) {
    struct Case {
        const char* library;
        bool conversation;
        bool unfinishedLast;
        WrenfalScreen screen;
        QString notice;
    };
    const Case cases[] = {
        {"nothing stored", false, false, WrenfalScreen::welcomeHome(), offlineEmpty},
        {"conversations stored", true, false, WrenfalScreen::garden(), offlineWithHistory},
        {"last conversation unfinished", true, true, WrenfalScreen::garden(), offlineWithHistory},
    };
    service_.stop();
    saveName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        std::filesystem::remove_all(folder() / "calls");
        if (c.conversation)
            addCall(10, 2, true, true);
        // Minute 20 comes after minute 10, which makes the unfinished conversation the latest one.
        // Even so, no offer to finish it is expected while offline.
        if (c.unfinishedLast)
            addCall(20, 2, false, false);
        WrenfalStore& store = startedStore();
        EXPECT_EQ(store.screen(), c.screen);
        EXPECT_EQ(store.talkButtonMode(), Mode::reconnect);
        EXPECT_FALSE(store.talkButtonDisabled());
        EXPECT_FALSE(store.showFinishPrevious());
        EXPECT_EQ(store.noticeKey(), c.notice);
        store_.reset();
    }
}

// A backup copy beside a conversation is left out, and the log says which file and why.
TEST_F(StartupTest, AFileLeftOutOfTheLibraryIsLoggedWithItsReason) {
    saveName();
    const std::string kept = addCall(10, 2, true, true);
    const std::filesystem::path calls = folder() / "calls";
    std::filesystem::copy_file(calls / (kept + ".jsonl"), calls / (kept + " copy.jsonl"));
    // Capturing starts before the store exists, so warnings from its first reading of the library
    // are caught.
    const LogCapture log;
    WrenfalStore& store = startedStore();
    ASSERT_TRUE(spinUntil([&] { return !log.warnings().isEmpty(); }));
    EXPECT_EQ(store.screen(), WrenfalScreen::garden());
    const QString expected = u"org.wrenfal.Wrenfal.library: Skipped "_s +
                             QString::fromStdString((calls / (kept + " copy.jsonl")).string()) +
                             u": the name is not a conversation id, so it is not listed"_s;
    EXPECT_EQ(log.warnings(), QStringList{expected});
}

TEST_F(StartupTest, InvalidServiceAddressCountsAsOffline) {
    settings_->setValue(u"wrenfal.serverURL"_s, u"ws://127.0.0.1:1"_s);
    saveName();
    WrenfalStore& store = startedStore();
    EXPECT_EQ(store.talkButtonMode(), Mode::reconnect);
    EXPECT_EQ(store.noticeKey(), offlineEmpty);
    EXPECT_EQ(service_.statusRequests, 0);
}

TEST_F(StartupTest, ReconnectButtonRefreshesAndComesBackOnline) {
    saveName();
    service_.status = {500, {}, {}};
    WrenfalStore& store = startedStore();
    ASSERT_EQ(store.talkButtonMode(), Mode::reconnect);

    // The service recovers before the button is pressed, because in reconnect mode the press
    // itself starts the refresh.
    service_.status = {200, TestService::statusBody(true, {u"sorrel"_s}, u"sorrel"_s), {}};
    store.handlePrimaryTalkButton();
    ASSERT_TRUE(spinUntil([&] { return store.talkButtonMode() == Mode::newStory; }));
    EXPECT_EQ(store.noticeKey(), std::nullopt);
    EXPECT_TRUE(store.tree()->configured);
}

// Two refreshes in flight: whichever status reply comes first, only the later
// refresh presents, and an overtaken one changes nothing visible.
TEST_F(StartupTest, OverlappingRefreshesPresentOnlyTheLater) {
    struct Case {
        const char* order;
        bool laterAnsweredFirst;
    };
    for (const Case c : {Case{"earlier answered first", false}, Case{"later answered first", true}}) {
        SCOPED_TRACE(c.order);
        std::filesystem::remove_all(folder());
        saveName();
        addCall(10, 2, true, true);
        WrenfalStore& store = startedStore();
        ASSERT_EQ(store.talkButtonMode(), Mode::newStory);

        service_.holdStatus = true;
        // Held requests keep their place in the server's list after they are answered, so indices
        // start from the current count. The first row uses 0 and 1, the second 2 and 3.
        const int earlierIndex = service_.heldStatusCount();
        QCoro::Task<> earlier = store.refresh();
        QCoro::Task<> later = store.refresh();
        ASSERT_TRUE(spinUntil([&] { return service_.heldStatusCount() == earlierIndex + 2; }));
        // A conversation that appears meanwhile shows only when a refresh presents.
        addCall(20, 2, true, true);
        QSignalSpy trees(store.tree.changes(), &ChangeSignal::changed);

        const Answer failing{500, {}, {}};
        const Answer fine = service_.status;
        if (c.laterAnsweredFirst) {
            service_.releaseStatus(earlierIndex + 1, fine);
            ASSERT_TRUE(spinUntil([&] { return later.isReady(); }));
            EXPECT_EQ(trees.count(), 1);
            service_.releaseStatus(earlierIndex, failing);
            ASSERT_TRUE(spinUntil([&] { return earlier.isReady(); }));
            EXPECT_EQ(store.talkButtonMode(), Mode::newStory);
            // The overtaken failure left nothing behind: the next presentation is still online.
            store.selectTimelinePoint(store.tree()->timeline.front());
            EXPECT_NE(store.talkButtonMode(), Mode::reconnect);
            EXPECT_FALSE(store.noticeKey().has_value());
        } else {
            service_.releaseStatus(earlierIndex, fine);
            ASSERT_TRUE(spinUntil([&] { return earlier.isReady(); }));
            // Even a good reply presents nothing here, because a newer refresh has already begun.
            EXPECT_EQ(trees.count(), 0);
            service_.releaseStatus(earlierIndex + 1, failing);
            ASSERT_TRUE(spinUntil([&] { return later.isReady(); }));
            EXPECT_EQ(store.talkButtonMode(), Mode::reconnect);
        }
        // Both orders end with the conversations of minutes 10 and 20 on the timeline: the later
        // refresh read the library again, even in the row where its status request failed.
        EXPECT_EQ(store.tree()->timeline.size(), 2U);
        // startedStore() in the next row needs an immediate status answer, or it would wait for a
        // reply nobody releases.
        service_.holdStatus = false;
        store_.reset();
    }
}

// The store goes away while one of its tasks waits; when the wait ends the
// task stops without touching it (the sanitizer builds see any such touch).
TEST_F(StartupTest, TasksWaitingWhenTheStoreGoesAwayEndQuietly) {
    const auto noReplyOpen = [this] {
        return network_.findChildren<QNetworkReply*>().isEmpty();
    };
    struct Case {
        const char* wait;
        std::function<void()> arrange;
        std::function<void()> release;
    };
    int held = 0;
    // Each row brings a started store to one particular wait; the loop destroys the store and only
    // then calls release. The first row never marks the splash finished, so its release has
    // nothing to do.
    const Case cases[] = {
        {"the splash", [&] { ASSERT_TRUE(spinUntil(noReplyOpen)); },
         [] {
         }},
        {"the fade-out",
         [this] {
             sleeper_.manual = true;
             store().markSplashAnimationFinished();
             ASSERT_TRUE(spinUntil([&] { return sleeper_.gate.waiting() == 1; }));
         },
         [this] {
             sleeper_.gate.releaseAll();
         }},
        {"the status reply",
         [&] {
             service_.holdStatus = true;
             held = service_.heldStatusCount();
             store().markSplashAnimationFinished();
             ASSERT_TRUE(spinUntil([&] { return service_.heldStatusCount() == held + 1; }));
         },
         [&] {
             service_.releaseStatus(held, service_.status);
         }},
        {"the microphone",
         [this] {
             saveName();
             microphone_.manual = true;
             store().markSplashAnimationFinished();
             waitUntilIdle();
             store().handlePrimaryTalkButton();
             ASSERT_EQ(microphone_.requests, 1);
         },
         [this] {
             microphone_.gate.releaseAll();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        std::filesystem::remove_all(folder());
        // Fresh devices turn manual mode off, clear the request counts and close the gate that
        // releaseAll() left open in an earlier row.
        sleeper_ = {};
        microphone_ = {};
        service_.holdStatus = false;
        makeStore().start();
        c.arrange();
        store_.reset();
        c.release();
        ASSERT_TRUE(spinUntil(noReplyOpen));
        // Permission granted after the store has gone must not open a call session or leave a
        // conversation in the library.
        EXPECT_TRUE(calls_.made.empty());
        EXPECT_TRUE(library().calls().empty());
    }
}

// The Chinese text is itself the key: in zhCN it comes back as it is, and so does a key with no
// translation. The optional second argument overrides the current language for one lookup.
TEST_F(StartupTest, TranslatesStringKeys) {
    WrenfalStore& store = makeStore();
    EXPECT_EQ(store.t(u"正在回顾"_s), u"正在回顾"_s);
    store.setLanguage(WrenfalLanguage::en);
    EXPECT_EQ(store.t(u"正在回顾"_s), u"Reflecting"_s);
    EXPECT_EQ(store.t(u"正在回顾"_s, WrenfalLanguage::zhCN), u"正在回顾"_s);
    EXPECT_EQ(store.t(u"没有这个键"_s), u"没有这个键"_s);
}

// The store already starts in zhCN and with no status key, so the first call on each property
// changes nothing. Of the three calls on each, only the one that brings a new value notifies.
TEST_F(StartupTest, PropertiesNotifyOnlyOnAChangeOfValue) {
    WrenfalStore& store = makeStore();
    QSignalSpy languages(store.language.changes(), &ChangeSignal::changed);
    QSignalSpy statuses(store.settingsStatusKey.changes(), &ChangeSignal::changed);
    store.setLanguage(WrenfalLanguage::zhCN);
    store.setLanguage(WrenfalLanguage::en);
    store.setLanguage(WrenfalLanguage::en);
    store.setSettingsStatusKey(std::nullopt);
    store.setSettingsStatusKey(u"导出失败"_s);
    store.setSettingsStatusKey(u"导出失败"_s);
    EXPECT_EQ(languages.count(), 1);
    EXPECT_EQ(statuses.count(), 1);
}

} // namespace
} // namespace wrenfal::testing
