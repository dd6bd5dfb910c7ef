#include "store_fixture.h"

#include <QFile>
#include <QRegularExpression>
#include <fstream>
#include <functional>
#include <utility>

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;
using Mode = WrenfalTalkButtonMode;

class CallTest : public StoreTest {
protected:
    std::filesystem::path fileOf(const std::string& conversation) const {
        return folder() / "calls" / (conversation + ".jsonl");
    }
    // Reads the file anew at each call, so two results can be compared to see whether the store
    // wrote anything. A missing file gives no lines.
    std::vector<std::string> linesOf(const std::string& conversation) const {
        std::ifstream in(fileOf(conversation));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Looks the call up in a new reading of the library and returns a copy, or nothing when its
    // file is gone or cannot be read as a call. Tests that dereference the result rely on the call
    // being there.
    std::optional<CallRecord> record(const std::string& conversation) const {
        for (const CallRecord& call : library().calls()) {
            if (call.conversation == conversation)
                return call;
        }
        return std::nullopt;
    }
    // Presses the talk button and returns the call that started.
    ScriptedCall& pressAndStart() {
        // Counted before the press, so a call left from an earlier round of a loop is not taken
        // for the new one.
        const std::size_t before = calls_.made.size();
        store().handlePrimaryTalkButton();
        EXPECT_TRUE(spinUntil([&] { return calls_.made.size() > before; }));
        return calls_.last();
    }
    // Writes turns directly to the library, as the session would during a call. The roles
    // alternate, so the turns are not joined and a reader finds exactly `turns` of them. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void say(const std::string& conversation, int turns) {
        for (int turn = 0; turn < turns; ++turn)
            ASSERT_TRUE(
                library()
                    .append(CallTurn{"live-1", turn % 2 ? "assistant" : "user", "hello", 0, 1}, conversation)
                    .ok());
    }
};

TEST_F(CallTest, NewStoryRunsTheWholeButtonCycle) {
    saveName();
    WrenfalStore& store = startedStore();
    ASSERT_EQ(store.talkButtonMode(), Mode::newStory);

    ScriptedCall& call = pressAndStart();
    const std::string conversation = call.request.conversation;
    // The form of a random UUID, version 4: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s)
                    .match(QString::fromStdString(conversation))
                    .hasMatch())
        << conversation;
    // The opening line is already on disk when the session starts, so a call that breaks off at
    // once still has its file.
    ASSERT_EQ(linesOf(conversation).size(), 1U);
    ASSERT_TRUE(record(conversation).has_value());
    EXPECT_EQ(record(conversation)->focus, CallFocus::fresh());
    EXPECT_EQ(call.starts, 1);
    EXPECT_EQ(call.request.voice, u"sorrel"_s);
    EXPECT_EQ(call.request.library, library());
    EXPECT_EQ(store.screen(), WrenfalScreen::voice());
    EXPECT_EQ(store.voiceStateKey(), u"正在连接"_s);
    EXPECT_EQ(store.talkButtonMode(), Mode::endCall);
    EXPECT_FALSE(store.talkButtonDisabled());
    EXPECT_FALSE(store.showPreferencesButton());

    call.state(u"交谈中"_s);
    EXPECT_EQ(store.voiceStateKey(), u"交谈中"_s);
    // The level is set on the session without any signal, so the store has to ask the running call
    // for it each time.
    call.level = 0.25F;
    EXPECT_FLOAT_EQ(store.currentAudioLevel(), 0.25F);
    // Something must be said here: a call without turns loses its file when it closes, and there
    // would be no end or review to check.
    say(conversation, 2);

    // During a call the button asks the session to end but does not finish the call itself. The
    // store stays at "ended" until the session reports its close below.
    store.handlePrimaryTalkButton();
    EXPECT_EQ(call.ends, 1);
    EXPECT_EQ(store.talkButtonMode(), Mode::ended);
    EXPECT_TRUE(store.talkButtonDisabled());
    EXPECT_EQ(store.voiceStateKey(), u"正在结束"_s);
    store.handlePrimaryTalkButton(); // "ended" ignores presses
    EXPECT_EQ(call.ends, 1);

    call.close(true);
    // The screen changes before the review has come back, hence the further wait until idle before
    // the record is read.
    ASSERT_TRUE(spinUntil([&] { return store.screen() == WrenfalScreen::garden(); }));
    EXPECT_TRUE(call.released);
    EXPECT_FLOAT_EQ(store.currentAudioLevel(), 0);
    waitUntilIdle();
    ASSERT_TRUE(record(conversation).has_value());
    EXPECT_TRUE(record(conversation)->endedAt.has_value());
    EXPECT_EQ(record(conversation)->reviews.size(), 1U);
    EXPECT_EQ(store.talkButtonMode(), Mode::newStory);
    EXPECT_TRUE(store.showPreferencesButton());
    EXPECT_EQ(store.noticeKey(), std::nullopt);
}

TEST_F(CallTest, ClosingLeavesAFinishedUnfinishedOrNoRecord) {
    // One way for a call to close and what must be left of it. `ended` is checked only when the
    // file is kept, and `finishPrevious` tells whether the secondary button is offered.
    struct Case {
        const char* call;
        int turns;
        CallCloseReason reason;
        bool serviceStopsMeanwhile;
        bool fileKept;
        bool ended;
        WrenfalScreen screen;
        Mode mode;
        bool finishPrevious;
        std::optional<QString> notice;
    };
    const QString lost = u"连接中断，交谈可能未完成"_s;
    const QString notStored = u"无法保存这次谈话，请检查存储空间"_s;
    const auto completed = CallCloseReason::completed;
    const auto connectionLost = CallCloseReason::connectionLost;
    const auto unwritable = CallCloseReason::notStored;
    // The file is kept exactly when something was said, and it gets an end only when the call was
    // completed. A service that is away turns the button to reconnect and hides the secondary one.
    // The notice about storage wins over the one about the connection, and the offline notice
    // speaks of a saved call only if there were turns.
    const Case cases[] = {
        {"ended without a word", 0, completed, false, false, false, WrenfalScreen::welcomeHome(),
         Mode::newStory, false, std::nullopt},
        {"lost without a word", 0, connectionLost, false, false, false, WrenfalScreen::welcomeHome(),
         Mode::newStory, false, lost},
        {"lost after some turns", 2, connectionLost, false, true, false, WrenfalScreen::welcomeHome(),
         Mode::resumeCall, true, lost},
        {"lost while the service went away", 2, connectionLost, true, true, false,
         WrenfalScreen::welcomeHome(), Mode::reconnect, false, u"连不上 Wrenfal，这次交谈已保存"_s},
        {"lost without a word while the service went away", 0, connectionLost, true, false, false,
         WrenfalScreen::welcomeHome(), Mode::reconnect, false, u"连不上 Wrenfal，请检查网络后重试"_s},
        {"ended after some turns", 2, completed, false, true, true, WrenfalScreen::garden(), Mode::newStory,
         false, std::nullopt},
        // The disk is full: the user learns that, and what was written stays, unfinished, to resume.
        {"not stored after some turns", 2, unwritable, false, true, false, WrenfalScreen::welcomeHome(),
         Mode::resumeCall, true, notStored},
        {"not stored while the service went away", 2, unwritable, true, true, false,
         WrenfalScreen::welcomeHome(), Mode::reconnect, false, notStored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        std::filesystem::remove_all(folder());
        saveName();
        // Set again for each case, because an earlier one may have left the service answering 503.
        service_.status = {200, TestService::statusBody(true, {u"sorrel"_s}, u"sorrel"_s), {}};
        WrenfalStore& store = startedStore();
        ScriptedCall& call = pressAndStart();
        const std::string conversation = call.request.conversation;
        say(conversation, c.turns);
        if (c.serviceStopsMeanwhile)
            service_.status = {503, {}, {}};

        call.close(c.reason);
        // Waits for both, since the call can be gone while the voice screen is still shown.
        ASSERT_TRUE(
            spinUntil([&] { return !store.hasActiveCall() && store.screen() != WrenfalScreen::voice(); }));
        waitUntilIdle();
        EXPECT_EQ(std::filesystem::exists(fileOf(conversation)), c.fileKept);
        if (c.fileKept) {
            EXPECT_EQ(record(conversation)->endedAt.has_value(), c.ended);
            EXPECT_EQ(record(conversation)->turns.size(), std::size_t(c.turns)) << "nothing stored is lost";
        }
        EXPECT_EQ(store.screen(), c.screen);
        EXPECT_EQ(store.talkButtonMode(), c.mode);
        EXPECT_EQ(store.showFinishPrevious(), c.finishPrevious);
        EXPECT_EQ(store.noticeKey(), c.notice);
        // Whatever the reason for the close, nothing may be left open for reading.
        EXPECT_EQ(store.focus(), std::nullopt);
        // The store goes before the next round empties the folder, so it cannot react to files
        // vanishing beneath it. The references `store` and `call` must not be used after this.
        store_.reset();
    }
}

TEST_F(CallTest, LostCallIsFinishedWithTheSecondaryButtonAndThenReviewed) {
    saveName();
    WrenfalStore& store = startedStore();
    ScriptedCall& call = pressAndStart();
    const std::string conversation = call.request.conversation;
    say(conversation, 3);
    call.close(false);
    ASSERT_TRUE(spinUntil([&] { return store.showFinishPrevious(); }));
    waitUntilIdle();
    // A call without an end is not sent for review, even after the store has become idle.
    EXPECT_TRUE(service_.reviewRequests.empty());

    // Finishing writes the missing end, and that makes the call due for review, so a single
    // request must follow without any further press.
    store.finishPreviousCall();
    EXPECT_TRUE(spinUntil([&] { return record(conversation)->endedAt.has_value(); }));
    ASSERT_TRUE(spinUntil([&] { return service_.reviewRequests.size() == 1; }));
    waitUntilIdle();
    EXPECT_EQ(record(conversation)->reviews.size(), 1U);
    EXPECT_FALSE(store.showFinishPrevious());
    EXPECT_EQ(store.talkButtonMode(), Mode::newStory);

    // Nothing unfinished any more: the secondary button does nothing.
    const int statusBefore = service_.statusRequests;
    // Lines and status requests are both compared, so neither a second end in the file nor a
    // needless refresh would pass unnoticed.
    const auto linesBefore = linesOf(conversation);
    store.finishPreviousCall();
    settle();
    EXPECT_EQ(linesOf(conversation), linesBefore);
    EXPECT_EQ(service_.statusRequests, statusBefore);
}

TEST_F(CallTest, UnfinishedLastCallIsResumedWithoutASecondOpeningLine) {
    saveName();
    // The third argument says whether the call has ended and the fourth whether it is reviewed.
    // The later call, at 20, is the unfinished one, and it is the one that decides the button's
    // mode.
    addCall(10, 2, true, true);
    const std::string unfinished = addCall(20, 2, false, false);
    WrenfalStore& store = startedStore();
    ASSERT_EQ(store.talkButtonMode(), Mode::resumeCall);
    ASSERT_TRUE(store.showFinishPrevious());

    ScriptedCall& call = pressAndStart();
    EXPECT_EQ(call.request.conversation, unfinished);
    EXPECT_EQ(library().calls().size(), 2U);
    // One opening line and two turns make 3, the same as before the press. A fourth line would
    // mean that resuming had opened the call again.
    EXPECT_EQ(linesOf(unfinished).size(), 3U);
}

TEST_F(CallTest, OpeningLineCarriesTheFocusOfWhatIsOpen) {
    saveName();
    const std::string reviewed = addCall(10, 2, true, true);
    // A review that has a closing note and no insights, so there is something to read in that call
    // but no insight to continue from.
    CallReview reflectionOnly;
    reflectionOnly.at = "2024-03-01T00:30:00.000Z";
    reflectionOnly.reflection = "A note";
    const std::string reflected = addCall(20, 2, true, false);
    ASSERT_TRUE(library().append(reflectionOnly, reflected).ok());

    struct Case {
        const char* open;
        std::optional<std::string> conversation;
        std::optional<std::string> insight;
        CallFocus focus;
    };
    // With an insight open, the new call continues that insight. With only the conversation open,
    // it refers to the note and names no insight.
    const Case cases[] = {
        {"nothing open", std::nullopt, std::nullopt, CallFocus::fresh()},
        {"an insight open", reviewed, reviewed + "-insight",
         CallFocus{"continue", reviewed, reviewed + "-insight"}},
        {"a closing note open", reflected, std::nullopt, CallFocus{"reflection", reflected, std::nullopt}},
    };
    WrenfalStore& store = startedStore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open);
        store.show(c.conversation, c.insight);
        EXPECT_EQ(store.talkButtonMode(), c.conversation ? Mode::continueReading : Mode::newStory);
        ScriptedCall& call = pressAndStart();
        EXPECT_EQ(record(call.request.conversation)->focus, c.focus);
        call.close(true); // nothing said: the file goes again
        // With reviewed calls in the library an empty call leads back to the garden, whereas in an
        // empty library it leads to the welcome screen.
        ASSERT_TRUE(
            spinUntil([&] { return !store.hasActiveCall() && store.screen() == WrenfalScreen::garden(); }));
        waitUntilIdle();
        // The call's close clears what was open.
        EXPECT_EQ(store.focus(), std::nullopt);
    }
}

TEST_F(CallTest, CallThatCannotStartPutsTheButtonBack) {
    struct Case {
        const char* reason;
        std::function<void()> arrange;
        QString notice;
        int microphoneRequests;
        QString warning;
    };
    // The microphone counts show the order of the start: the service is checked first, so an
    // unready one costs no request, while the opening line is written only after the microphone
    // has been granted. In none of the cases does a session get made.
    const Case cases[] = {
        {"service not configured",
         [this] {
             service_.status = {200, TestService::statusBody(false, {u"sorrel"_s}, u"sorrel"_s), {}};
         },
         u"服务还没有准备好"_s,
         0,
         {}},
        {"microphone refused", [this] { microphone_.answer = MicrophoneAccess::denied; },
         u"请在系统设置中允许麦克风访问"_s, 1,
         u"org.wrenfal.Wrenfal.library: Could not start a call: the sound system refused the microphone"_s},
        {"no microphone at all", [this] { microphone_.answer = MicrophoneAccess::noDevice; },
         u"未找到麦克风"_s, 1, u"org.wrenfal.Wrenfal.library: Could not start a call: no microphone found"_s},
        {"opening line cannot be written",
         [this] {
             std::filesystem::create_directories(folder());
             std::ofstream(folder() / "calls") << "not a folder";
         },
         u"无法保存这次谈话，请检查存储空间"_s, 1,
         // The refresh after the failed start says why the folder shows nothing.
         u"org.wrenfal.Wrenfal.library: Skipped "_s + QString::fromStdString((folder() / "calls").string()) +
             u": cannot be listed: Not a directory"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Also removes the plain file that the last case puts where the calls folder belongs.
        std::filesystem::remove_all(folder());
        service_.status = {200, TestService::statusBody(true, {u"sorrel"_s}, u"sorrel"_s), {}};
        microphone_ = {};
        saveName();
        c.arrange();
        WrenfalStore& store = startedStore();
        // Capturing begins after the store has started, so only warnings caused by the press are
        // counted. In the last case the same unreadable folder is there during the start too.
        const LogCapture log;
        store.handlePrimaryTalkButton();
        ASSERT_TRUE(spinUntil([&] { return store.noticeKey() == c.notice; }));
        EXPECT_EQ(log.warnings(), c.warning.isEmpty() ? QStringList{} : QStringList{c.warning});
        EXPECT_EQ(store.talkButtonMode(), Mode::newStory);
        EXPECT_FALSE(store.talkButtonDisabled());
        EXPECT_TRUE(store.showPreferencesButton());
        EXPECT_EQ(store.screen(), WrenfalScreen::welcomeHome());
        EXPECT_EQ(microphone_.requests, c.microphoneRequests);
        // No session and no record: a start that fails must not leave a call behind that would
        // later be offered for resuming.
        EXPECT_TRUE(calls_.made.empty());
        EXPECT_TRUE(library().calls().empty());
        store_.reset();
    }
}

TEST_F(CallTest, EndingLineThatCannotBeWrittenIsLoggedAndTheStoreGoesOn) {
    saveName();
    WrenfalStore& store = startedStore();
    ScriptedCall& call = pressAndStart();
    const std::string conversation = call.request.conversation;
    say(conversation, 2);
    // A folder where the conversation's file must be.
    std::filesystem::remove(fileOf(conversation));
    // A folder cannot be opened for appending, so writing the end is bound to fail, whatever
    // rights the test runs with.
    std::filesystem::create_directories(fileOf(conversation));

    const LogCapture log;
    call.close(true);
    // With its file replaced, the call can no longer be read and the library is empty, which
    // brings up the welcome screen instead of the garden.
    ASSERT_TRUE(
        spinUntil([&] { return !store.hasActiveCall() && store.screen() == WrenfalScreen::welcomeHome(); }));
    ASSERT_EQ(log.critical().size(), 1);
    // Only the beginning is compared, so the reason that follows may be worded in any way.
    EXPECT_TRUE(log.critical().front().startsWith(u"org.wrenfal.Wrenfal.library: Could not close a call: "_s))
        << log.critical().front().toStdString();
    EXPECT_EQ(store.talkButtonMode(), Mode::newStory);
    // The failure goes to the log alone; the user gets no notice and can start a new story at
    // once.
    EXPECT_EQ(store.noticeKey(), std::nullopt);
}

TEST_F(CallTest, InvalidServiceAddressAtCallTimeMeansNotReady) {
    saveName();
    WrenfalStore& store = startedStore();
    // Changed after the store has started, so the test holds only if the address is read again at
    // the press.
    settings_->setValue(u"wrenfal.serverURL"_s, u"not an address"_s);
    store.handlePrimaryTalkButton();
    // Checked right after the press without running the event loop: a bad address is refused on
    // the spot, before any request.
    EXPECT_EQ(store.noticeKey(), u"服务还没有准备好"_s);
    EXPECT_EQ(microphone_.requests, 0);
}

TEST_F(CallTest, SecondStartCannotBeginWhileTheMicrophoneIsAsked) {
    saveName();
    addCall(10, 2, true, false); // ended, awaits review
    // Built by hand instead of with startedStore, so that the microphone is set to hold back its
    // answer before the store does anything.
    WrenfalStore& store = makeStore();
    microphone_.manual = true;
    store.markSplashAnimationFinished();
    refresh();
    waitUntilIdle();

    // The press now hangs at the microphone request until the gate is released, which leaves time
    // for everything below to happen in between.
    store.handlePrimaryTalkButton();
    ASSERT_EQ(store.talkButtonMode(), Mode::waitingMic);
    ASSERT_EQ(microphone_.requests, 1);
    // A refresh (with its review pass) ends meanwhile: it must not hand the button back.
    addCall(20, 2, true, false);
    // The call just added is ended and unreviewed, so this refresh has a review to do, and its
    // completion recomputes the store's state in the middle of the start.
    refresh();
    waitUntilIdle();
    EXPECT_EQ(store.talkButtonMode(), Mode::waitingMic);
    EXPECT_TRUE(store.talkButtonDisabled());
    store.handlePrimaryTalkButton();
    EXPECT_EQ(microphone_.requests, 1);
    // Nor may reading meanwhile: the settings button stays hidden too, so its shortcut cannot open them.
    const TimelineCall first = store.tree()->timeline.front();
    // These reading actions would each set the button's mode anew. Run while the microphone is
    // being asked, they must leave the waiting mode alone, or a second start would become
    // possible.
    const std::pair<const char*, std::function<void()>> reads[] = {
        {"timeline point",
         [&] {
             store.selectTimelinePoint(first);
         }},
        {"overview",
         [&] {
             store.showOverview();
         }},
        {"close reading",
         [&] {
             store.closeReading();
         }},
    };
    for (const auto& [name, read] : reads) {
        SCOPED_TRACE(name);
        read();
        EXPECT_EQ(store.talkButtonMode(), Mode::waitingMic);
        EXPECT_TRUE(store.talkButtonDisabled());
        EXPECT_FALSE(store.showPreferencesButton());
    }

    microphone_.gate.releaseAll();
    ASSERT_TRUE(spinUntil([&] { return !calls_.made.empty(); }));
    // Two presses were made, but one answer leads to one call.
    ASSERT_EQ(calls_.made.size(), 1U);
    EXPECT_EQ(store.screen(), WrenfalScreen::voice());
}

TEST_F(CallTest, EmptySelectedVoiceFallsBackToTheServiceDefault) {
    saveName();
    service_.status = {200, TestService::statusBody(true, {u"sorrel"_s, u"wren"_s}, u"wren"_s), {}};
    WrenfalStore& store = startedStore();
    QCoro::waitFor(store.loadVoices());
    // An empty choice counts as no choice. The service lists "sorrel" first but names "wren" as
    // its default, so the result shows that the default is taken and not the first in the list.
    store.selectVoice(QString());
    EXPECT_EQ(pressAndStart().request.voice, u"wren"_s);
}

TEST_F(CallTest, SessionCallbacksAfterTheStoreIsGoneDoNothing) {
    saveName();
    startedStore();
    // A copy of the request with its callbacks, because the store and its session are about to be
    // destroyed.
    CallSessionRequest request = pressAndStart().request;
    store_.reset();
    // A session may still report after the store is gone, so both callbacks have to notice this
    // and leave the store's memory alone.
    request.onState(u"交谈中"_s);
    request.onClose(CallCloseReason::connectionLost);
    settle();
    SUCCEED();
}

TEST_F(CallTest, GivenUpCallNeverSaysEndingAndTheStoreLooksForTheServiceUntilItAnswers) {
    saveName();
    WrenfalStore& store = startedStore();
    ScriptedCall& call = pressAndStart();
    const std::string conversation = call.request.conversation;
    say(conversation, 3);
    QStringList voiceStates;
    // Connected before the first change of state, so the list holds every key the store shows from
    // here on, including one shown only briefly.
    QObject::connect(store.voiceStateKey.changes(), &ChangeSignal::changed,
                     [&] { voiceStates.push_back(store.voiceStateKey()); });
    call.state(u"正在重新连接"_s);
    // The service must be down before the close, because the store asks for its status again once
    // the call is lost.
    service_.status = {503, {}, {}};
    call.close(false);
    ASSERT_TRUE(
        spinUntil([&] { return !store.hasActiveCall() && store.screen() != WrenfalScreen::voice(); }));
    waitUntilIdle();
    EXPECT_EQ(voiceStates, QStringList{u"正在重新连接"_s}) << "the user ended nothing";
    EXPECT_EQ(store.noticeKey(), u"连不上 Wrenfal，这次交谈已保存"_s);
    EXPECT_EQ(store.talkButtonMode(), Mode::reconnect);
    ASSERT_TRUE(record(conversation).has_value());
    EXPECT_FALSE(record(conversation)->endedAt.has_value());

    // Every 5 s, then twice as long each time up to a minute; one request at a time.
    const std::vector<std::chrono::milliseconds> waits = {std::chrono::seconds(5),  std::chrono::seconds(10),
                                                          std::chrono::seconds(20), std::chrono::seconds(40),
                                                          std::chrono::seconds(60), std::chrono::seconds(60)};
    ASSERT_TRUE(spinUntil([&] { return probes_.waiting.size() == 1; }));
    // The first wait of 5 s has been asked for already, so the loop starts at 1. Each pass lets
    // one wait run out, which must cause one status request and, as that fails, one further wait:
    // after pass i there are i + 1 in all.
    for (std::size_t i = 1; i < waits.size(); ++i) {
        const int before = service_.statusRequests;
        probes_.pass();
        ASSERT_TRUE(spinUntil([&] { return probes_.requests.size() == i + 1; })) << i;
        EXPECT_EQ(service_.statusRequests, before + 1);
        EXPECT_EQ(probes_.waiting.size(), 1U);
    }
    EXPECT_EQ(probes_.requests, waits);
    EXPECT_EQ(store.talkButtonMode(), Mode::reconnect);

    // The service is back: the next probe finds it, and the store comes back by itself.
    service_.status = {200, TestService::statusBody(true, {u"sorrel"_s}, u"sorrel"_s), {}};
    // The call still has its turns and no end, so coming back online offers to resume it, where an
    // empty library would offer a new story.
    probes_.pass();
    ASSERT_TRUE(spinUntil([&] { return store.talkButtonMode() == Mode::resumeCall; }));
    waitUntilIdle();
    EXPECT_EQ(store.noticeKey(), std::nullopt);
    EXPECT_TRUE(store.showFinishPrevious());
    EXPECT_TRUE(probes_.waiting.empty()) << "no probing while online";
    EXPECT_TRUE(calls_.made.size() == 1) << "coming back starts no call";
}

TEST_F(CallTest, ReconnectWhileOfflineTriesAtOnceBesideTheProbes) {
    // Down before the store starts, so it begins offline and schedules its first probe without
    // there having been a call.
    service_.status = {503, {}, {}};
    saveName();
    WrenfalStore& store = startedStore();
    ASSERT_EQ(store.talkButtonMode(), Mode::reconnect);
    ASSERT_TRUE(spinUntil([&] { return probes_.waiting.size() == 1; }));
    service_.status = {200, TestService::statusBody(true, {u"sorrel"_s}, u"sorrel"_s), {}};
    // In reconnect mode the press asks for the status at once and does not wait for the pending
    // probe, which stays scheduled.
    store.handlePrimaryTalkButton();
    ASSERT_TRUE(spinUntil([&] { return store.talkButtonMode() == Mode::newStory; }));
    // The probe that was waiting sees the store online and stops without a request.
    const int before = service_.statusRequests;
    // Lets the old wait run out only after the count is taken, so a request made by the leftover
    // probe would show up in the comparison.
    probes_.pass();
    settle();
    EXPECT_EQ(service_.statusRequests, before);
    EXPECT_TRUE(probes_.waiting.empty());
}

} // namespace
} // namespace wrenfal::testing
