// The store's microphone: muting the running call, and the capture source each call records from.
#include "store_fixture.h"

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;

// Calls and the saved preference carry a source's name alone, and an empty name stands for the
// system default.
const MicrophoneSource desk{u"alsa_input.usb-Desk_Mic-00.mono-fallback"_s, u"Desk Mic"_s};
const MicrophoneSource headset{u"bluez_input.headset"_s, u"Headset"_s};
// The notice shown when the chosen microphone is no longer there and the system default is used in
// its place.
const QString gone = u"所选的麦克风不在了，改用系统默认"_s;

// The same button starts and ends a call, so startCall() and endCall() have to alternate: a press
// during a call would end it instead of starting another.
class MicrophoneTest : public StoreTest {
protected:
    ScriptedCall& startCall() {
        // calls_.made keeps the earlier calls of the test, so a new one is recognised by the count
        // growing, not by the list being non-empty.
        const std::size_t before = calls_.made.size();
        store().handlePrimaryTalkButton();
        EXPECT_TRUE(spinUntil([&] { return calls_.made.size() > before; }));
        return calls_.last();
    }
    // After the press the test closes the scripted call itself, then waits until the store has let
    // go of it.
    void endCall(ScriptedCall& call) {
        store().handlePrimaryTalkButton();
        call.close(true);
        // Nothing was said, so the record goes and the button offers a new story again.
        EXPECT_TRUE(spinUntil([&] {
            // All three have to hold before the next startCall(), whose press must find an enabled
            // button that begins a new call.
            return call.released && store().talkButtonMode() == WrenfalTalkButtonMode::newStory &&
                   !store().talkButtonDisabled();
        }));
        waitUntilIdle();
    }
};

TEST_F(MicrophoneTest, MuteReachesOnlyTheRunningCallAndEveryCallStartsUnmuted) {
    saveName();
    WrenfalStore& store = startedStore();
    int changes = 0;
    QObject::connect(store.microphoneMuted.changes(), &ChangeSignal::changed, [&] { ++changes; });
    // Without a call the request is dropped: the value stays false and no change is signalled.
    store.setMicrophoneMuted(true);
    EXPECT_FALSE(store.microphoneMuted()) << "nothing to mute without a call";
    EXPECT_EQ(changes, 0);

    ScriptedCall& first = startCall();
    store.setMicrophoneMuted(true);
    store.setMicrophoneMuted(true);
    EXPECT_TRUE(store.microphoneMuted());
    store.setMicrophoneMuted(false);
    store.setMicrophoneMuted(true);
    // Of true, true, false, true the second is dropped, which leaves three for the call and three
    // change signals. The count is checked before endCall(), because ending a muted call changes
    // the value once more.
    EXPECT_EQ(first.mutes, (std::vector<bool>{true, false, true})) << "a repeated request is not passed on";
    EXPECT_EQ(changes, 3);

    endCall(first);
    EXPECT_FALSE(store.microphoneMuted()) << "the call that was muted is gone";
    ScriptedCall& second = startCall();
    EXPECT_FALSE(store.microphoneMuted());
    // The new call is sent no mute request at all, not even a false one to undo the last call's.
    EXPECT_TRUE(second.mutes.empty());
}

TEST_F(MicrophoneTest, ChosenSourceIsSavedAndUsedByTheNextCallWhileTheServerListsIt) {
    saveName();
    microphone_.sources = {desk, headset};
    WrenfalStore& store = startedStore();
    store.openSettings();
    // The list arrives some time after settings open, so it has to be waited for.
    ASSERT_TRUE(spinUntil([&] { return !store.microphones().empty(); }));
    EXPECT_EQ(store.microphones(), (std::vector<MicrophoneSource>{desk, headset}));
    EXPECT_EQ(store.selectedMicrophone(), QString());
    store.setSettingsPresented(false);
    EXPECT_EQ(startCall().request.microphone, QString()) << "the default until one is chosen";
    endCall(calls_.last());

    store.selectMicrophone(headset.name);
    EXPECT_EQ(store.selectedMicrophone(), headset.name);
    EXPECT_EQ(preferences_->savedMicrophone(), headset.name);
    EXPECT_EQ(startCall().request.microphone, headset.name);
    EXPECT_EQ(store.microphoneNoticeKey(), std::nullopt);
    endCall(calls_.last());

    // A restart reads the choice again.
    store_.reset();
    // The earlier reference died with the old store; startCall() reaches the new one through
    // store().
    WrenfalStore& again = startedStore();
    EXPECT_EQ(again.selectedMicrophone(), headset.name);
    again.selectMicrophone(QString());
    // Choosing the default removes the saved entry instead of storing an empty name.
    EXPECT_EQ(preferences_->savedMicrophone(), std::nullopt);
    EXPECT_EQ(startCall().request.microphone, QString());
}

TEST_F(MicrophoneTest, ASourceThatHasGoneFallsBackToTheDefaultWithANoticeAndIsKeptForWhenItReturns) {
    saveName();
    preferences_->saveMicrophone(desk.name);
    microphone_.sources = {headset};
    WrenfalStore& store = startedStore();
    ScriptedCall& call = startCall();
    // The fallback affects the request alone: the call gets the empty name while the selection
    // still says desk, which is why desk is used again once it is listed.
    EXPECT_EQ(call.request.microphone, QString());
    EXPECT_EQ(store.microphoneNoticeKey(), gone);
    EXPECT_EQ(store.selectedMicrophone(), desk.name) << "the choice is kept";
    endCall(call);

    // Settings say the same, and the notice goes once the source is back.
    microphone_.sources = {headset, desk};
    store.openSettings();
    // Opening settings lists the sources again, and that is enough to clear the notice without a
    // call.
    ASSERT_TRUE(spinUntil([&] { return store.microphoneNoticeKey() == std::nullopt; }));
    store.setSettingsPresented(false);
    EXPECT_EQ(startCall().request.microphone, desk.name);
    endCall(calls_.last());

    // Choosing the default again while it is gone clears the notice.
    microphone_.sources = {};
    store.openSettings();
    // Waits for the empty list to be noticed, so that the notice is really there for the next step
    // to clear.
    ASSERT_TRUE(spinUntil([&] { return store.microphoneNoticeKey() == gone; }));
    store.selectMicrophone(QString());
    EXPECT_EQ(store.microphoneNoticeKey(), std::nullopt);
}

} // namespace
} // namespace wrenfal::testing
