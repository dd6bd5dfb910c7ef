/*
 * Runs a call from the press of the talk button to the closing of its record. startCall asks for
 * the microphone, waits for the media engine, resumes or begins a record, and hands its ID to a
 * session kept in activeCall_. The session's close comes back as a queued handleCallClosed, which
 * closes the record, releases the session and refreshes, in that order. The store may be gone
 * whenever a coroutine resumes, so an Alive token, or the empty answer of closeCall, is checked
 * before its members are used again.
 */
#include "state/store_internal.h"

#include <QMetaObject>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <qcoro/qcorofuture.h>

// The talk button and the call: its phases, its session, and closing its record.

namespace wrenfal {
namespace {

// The ID is random and is not checked against the library; without braces it is 36 characters
// long, hyphens included.
std::string newConversationID() {
    // QUuid writes its hexadecimal digits in lower case.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

} // namespace

// Writes the phase and the properties that show it together, so the button cannot disagree with
// the phase. Entering none changes no property, so a refresh has to follow it or the button stays
// disabled.
void WrenfalStore::enterCallPhase(CallPhase phase) {
    callPhase_ = phase;
    switch (phase) {
    case CallPhase::none:
        // The next refresh shows the buttons of the screen it presents.
        return;
    case CallPhase::starting:
        showPreferencesButton.set(false);
        noticeKey.set(std::nullopt);
        talkButtonDisabled.set(true);
        showFinishPrevious.set(false);
        talkButtonMode.set(WrenfalTalkButtonMode::waitingMic);
        return;
    case CallPhase::live:
        setScreen(WrenfalScreen::voice());
        voiceStateKey.set(keyConnecting);
        talkButtonMode.set(WrenfalTalkButtonMode::endCall);
        talkButtonDisabled.set(false);
        return;
    case CallPhase::finishing:
        talkButtonDisabled.set(true);
        talkButtonMode.set(WrenfalTalkButtonMode::ended);
        return;
    }
}

void WrenfalStore::handlePrimaryTalkButton() {
    switch (talkButtonMode()) {
    case WrenfalTalkButtonMode::reconnect:
        reconnect();
        return;
    // The three modes share one path because startCall itself finds out whether there is an
    // unfinished record to resume.
    case WrenfalTalkButtonMode::newStory:
    case WrenfalTalkButtonMode::continueReading:
    case WrenfalTalkButtonMode::resumeCall:
        startCall();
        return;
    case WrenfalTalkButtonMode::endCall:
        // The phase changes before the session is told to end, so a second press finds the mode
        // ended and does nothing. The record is closed later, once the session reports its close.
        markCallFinishing();
        if (activeCall_)
            activeCall_->session->end();
        return;
    case WrenfalTalkButtonMode::hidden:
    case WrenfalTalkButtonMode::waitingMic:
    case WrenfalTalkButtonMode::ending:
    case WrenfalTalkButtonMode::ended:
        return;
    }
}

void WrenfalStore::finishPreviousCall() {
    finishPrevious();
}

QCoro::Task<> WrenfalStore::finishPrevious() {
    const Alive alive = this->alive();
    // Never close the record a live call is writing to, nor one in a library that is not there.
    if (callOwnsScreen() || libraryMissing_)
        co_return;
    QFuture<Listed> listing =
        withListing([library = library_](ListingCache& cache) { return library.listing(cache); });
    const Listed calls = co_await listing;
    // A call may have started while the listing was being read, so the check made before the wait
    // is repeated.
    if (alive.expired() || callOwnsScreen())
        co_return;
    if (calls.empty() || !calls.back()->isUnfinished())
        co_return;
    co_await close(calls.back()->conversation, true);
    if (alive.expired())
        co_return;
    refresh();
}

QCoro::Task<> WrenfalStore::startCall() {
    const Alive alive = this->alive();
    // No wait comes between this check and entering the starting phase, so a second press cannot
    // slip in between the two.
    if (!tree() || callOwnsScreen() || libraryMissing_)
        co_return;
    if (!tree()->configured) {
        noticeKey.set(keyNotReady);
        co_return;
    }
    std::shared_ptr<const ConversationService> service = makeService();
    if (!service) {
        noticeKey.set(keyNotReady);
        co_return;
    }

    enterCallPhase(CallPhase::starting);

    const MicrophonePermission requestMicrophone = platform_.requestMicrophone;
    const MicrophoneAccess access = co_await requestMicrophone();
    if (alive.expired())
        co_return;
    if (access != MicrophoneAccess::granted) {
        const bool refused = access == MicrophoneAccess::denied;
        qCWarning(lcLibrary, "Could not start a call: %s",
                  refused ? "the sound system refused the microphone" : "no microphone found");
        // The refresh must come after this, since the starting phase left the button disabled. The
        // notice is set last, once the refresh is done.
        enterCallPhase(CallPhase::none);
        co_await refresh();
        if (alive.expired())
            co_return;
        noticeKey.set(refused ? keyMicrophoneRefused : keyNoMicrophone);
        co_return;
    }
    // The media engine may still be starting (a first run scans GStreamer's plug-ins): the button
    // keeps waiting meanwhile, and the window keeps drawing.
    if (platform_.callsReady) {
        const CallsReady ready = platform_.callsReady;
        co_await ready();
        if (alive.expired())
            co_return;
    }

    std::string conversation;
    QFuture<Listed> listing =
        withListing([library = library_](ListingCache& cache) { return library.listing(cache); });
    const Listed calls = co_await listing;
    if (alive.expired())
        co_return;
    // Only the last record of the listing is considered. If it is unfinished, the call goes on
    // under its ID; otherwise a new record continues the selected call and insight, or starts
    // fresh when no call is selected.
    if (!calls.empty() && calls.back()->isUnfinished()) {
        conversation = calls.back()->conversation;
    } else {
        conversation = newConversationID();
        const std::optional<TimelineCall> call = selectedCall();
        const std::optional<InsightEntry> insight = selectedInsight();
        const CallFocus continuing =
            call ? focusContinuing(*call, insight ? &*insight : nullptr) : CallFocus::fresh();
        // The record has to exist before a session is made for it, so a failure here ends the
        // attempt while there is still no session to release.
        if (!library_.begin(conversation, continuing, std::chrono::system_clock::now())) {
            enterCallPhase(CallPhase::none);
            co_await refresh();
            if (alive.expired())
                co_return;
            noticeKey.set(keyCannotSaveCall);
            co_return;
        }
    }

    const QString microphone = co_await microphoneForCall();
    if (alive.expired())
        co_return;
    // Entered before the session starts, so that keyConnecting cannot overwrite a state the
    // session has already reported.
    enterCallPhase(CallPhase::live);
    const QString voice = selectedVoice().isEmpty() ? defaultVoice() : selectedVoice();
    std::unique_ptr<CallSession> session = makeSession(std::move(service), conversation, voice, microphone);
    // Stored before start(), because closeCall takes the conversation to close from activeCall_.
    activeCall_ = ActiveCall{conversation, std::move(session)};
    // Every call starts unmuted.
    microphoneMuted.set(false);
    activeCall_->session->start();
}

std::unique_ptr<CallSession> WrenfalStore::makeSession(std::shared_ptr<const ConversationService> service,
                                                       const std::string& conversation, const QString& voice,
                                                       const QString& microphone) {
    CallSessionRequest request{std::move(service), library_, conversation, voice, {}, {}, microphone};
    // The session's callbacks hold a plain pointer to the store, so each one checks the token
    // before it uses the pointer.
    request.onState = [this, alive = alive()](const QString& key) {
        if (alive.expired())
            return;
        voiceStateKey.set(key);
    };
    request.onClose = [this, alive = alive()](CallCloseReason reason) {
        if (alive.expired())
            return;
        // Leave the session's own callback before the session is released.
        QMetaObject::invokeMethod(
            this, [this, reason] { handleCallClosed(reason); }, Qt::QueuedConnection);
    };
    return platform_.makeCallSession(std::move(request));
}

// Does nothing outside the live phase, so it can be called twice: once by the end button and again
// when the session reports its close.
void WrenfalStore::markCallFinishing() {
    if (callPhase_ != CallPhase::live)
        return;
    enterCallPhase(CallPhase::finishing);
    voiceStateKey.set(keyEnding);
}

// Answers whether the record is still in the library. A listed record without turns is discarded
// and gives false; one with 3 turns gives true, and gets an end time only if `completed` is set. A
// conversation not in the listing gives false.
QCoro::Task<bool> WrenfalStore::close(std::string conversation, bool completed) {
    struct Closed {
        Result<void, LibraryError> result;
        bool kept = false;
    };
    QFuture<Closed> closing = withListing([library = library_, conversation, completed](ListingCache& cache) {
        const Listed calls = library.listing(cache);
        const auto found = std::find_if(calls.begin(), calls.end(),
                                        [&](const auto& call) { return call->conversation == conversation; });
        const bool listed = found != calls.end();
        if (listed && (*found)->turnCount == 0) {
            Result<void, LibraryError> discarded = library.discard(conversation);
            // Read before the result is moved into Closed. A failed discard means the empty record
            // is still there, hence kept.
            const bool kept = !discarded;
            return Closed{std::move(discarded), kept};
        }
        if (completed)
            return Closed{library.end(conversation, std::chrono::system_clock::now()), listed};
        return Closed{{}, listed};
    });
    // Only the result is used after this wait and no member of the store, so no Alive token is
    // needed here.
    const Closed closed = co_await closing;
    if (!closed.result)
        qCCritical(lcLibrary, "Could not close a call: %s", closed.result.error().detail.c_str());
    co_return closed.kept;
}

// Destroys the session and clears what was being read or highlighted, but leaves `topic` as it is.
// The caller has to refresh afterwards, because phase none restores no buttons.
void WrenfalStore::releaseCall() {
    activeCall_.reset();
    microphoneMuted.set(false);
    enterCallPhase(CallPhase::none);
    focus.set(std::nullopt);
    opened.set(std::nullopt);
    highlighted.set(std::nullopt);
}

// Gives nothing when the store is gone or the library folder is missing, and otherwise what
// close() answered. activeCall_ stays set during the close, so deletionBlockedKey still refuses
// this conversation.
QCoro::Task<std::optional<bool>> WrenfalStore::closeCall(bool completed) {
    const Alive alive = this->alive();
    bool kept = false;
    if (activeCall_) {
        // The session is released only once its record is closed, so no refresh reads it half closed.
        // A record that could not be written to is left as it is: no end line is tried after it.
        kept = co_await close(activeCall_->conversation, completed);
        if (alive.expired())
            co_return std::nullopt;
    }
    releaseCall();

    co_await refresh();
    if (alive.expired() || libraryMissing_)
        co_return std::nullopt;
    co_return kept;
}

QCoro::Task<> WrenfalStore::handleCallClosed(CallCloseReason reason) {
    if (reason == CallCloseReason::connectionLost)
        co_return co_await handleCallGivenUp();
    markCallFinishing();
    // Only a completed call gets an end time. For any other reason that reaches this line, a
    // record with turns is left without one.
    const std::optional<bool> closed = co_await closeCall(reason == CallCloseReason::completed);
    // Nothing more when the store is gone, nor a notice over that of a missing library folder.
    if (closed && reason == CallCloseReason::notStored)
        noticeKey.set(keyCannotSaveCall);
}

QCoro::Task<> WrenfalStore::handleCallGivenUp() {
    // The screen keeps saying what the session said last ("正在重新连接")
    // until the refresh shows where things stand; the user ended nothing.
    enterCallPhase(CallPhase::finishing);
    const std::optional<bool> kept = co_await closeCall(false);
    if (!kept)
        co_return;
    // Online, the notice says the connection was lost, whether or not a record was kept. Offline,
    // a kept record is announced as saved, and a call that left no record gets no notice.
    if (!offline_)
        noticeKey.set(keyConnectionLost);
    else if (*kept)
        noticeKey.set(keyOfflineCallKept);
}

} // namespace wrenfal
