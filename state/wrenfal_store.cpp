/*
 * Holds the application's state and decides what is shown: the screen, the notice, the talk
 * button, the tree of past conversations and the live call. A refresh asks the service for its
 * status, reads the library on the worker and passes the result to present, which completes the
 * snapshot and lets show pick screen and button. Finished calls and reviews lead back into refresh
 * or update. Library listings run on a pool of one thread, so their cache needs no lock.
 * Coroutines take an alive token first and test it after waiting, before they touch members. While
 * activeCall_ or startingCall_ is set, present and show leave the screen alone.
 */
#include "state/wrenfal_store.h"

#include "prefs/name_validator.h"
#include "prefs/strings.h"
#include "service/call_packet.h"
#include "tree/visible_highlight.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QSaveFile>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <qcoro/qcorofuture.h>
#include <unordered_set>

namespace wrenfal {

using namespace Qt::StringLiterals;

// A listing as the listing cache gives it: each summary shared with the cache.
using Listed = std::vector<std::shared_ptr<const CallSummary>>;

namespace {

Q_LOGGING_CATEGORY(lcLibrary, "org.wrenfal.Wrenfal.library")

const QString keyConnecting = u"正在连接"_s;
// These constants are lookup keys as well as Chinese text: the store publishes the key, and t
// resolves it for a language.
const QString keyEnding = u"正在结束"_s;
const QString keyReviewing = u"正在回顾"_s;
const QString keyReviewInterrupted = u"回顾中断，下次打开时重试"_s;
// The two offline notices differ by whether the tree has a garden, that is, whether there is
// something to read meanwhile.
const QString keyOfflineEmpty = u"连不上 Wrenfal，请检查网络后重试"_s;
const QString keyOfflineWithHistory = u"连不上 Wrenfal，可以先看看从前的谈话"_s;
const QString keyReconnecting = u"正在重新连接"_s;
const QString keyNameNotSaved = u"无法保存称呼"_s;
const QString keyNotReady = u"服务还没有准备好"_s;
const QString keyMicrophoneRefused = u"请在系统设置中允许麦克风访问"_s;
const QString keyNoMicrophone = u"未找到麦克风"_s;
const QString keyCannotSaveCall = u"无法保存这次谈话，请检查存储空间"_s;
const QString keyConnectionLost = u"连接中断，交谈可能未完成"_s;
// Used after a lost call only when close reported that its record is still in the library;
// otherwise the plain offline notice stays.
const QString keyOfflineCallKept = u"连不上 Wrenfal，这次交谈已保存"_s;
const QString keyVoicesNotLoaded = u"无法读取音色列表"_s;
const QString keyLibraryMissing = u"找不到谈话记录的文件夹"_s;

// The parent id visibleTreeParentID falls back to when no topic is open.
const std::string rootID = "root";

// The insight of `call` to open: the one asked for, else the first.
const InsightEntry* chosenInsight(const TimelineCall& call, const std::optional<std::string>& insightID) {
    // An id that no longer matches is no error: it falls through to the first insight, just like
    // no id at all.
    if (insightID) {
        const auto found = std::find_if(call.insights.begin(), call.insights.end(),
                                        [&](const InsightEntry& entry) { return entry.id == *insightID; });
        if (found != call.insights.end())
            return &*found;
    }
    // Null for a call without insights. The pointer leads into the call's own vector, so it is
    // good only while that call lives unchanged.
    return call.insights.empty() ? nullptr : &call.insights.front();
}

// Returns a pointer into the snapshot's timeline, or null when the conversation is not there. It
// must not be kept once tree_ is replaced.
const TimelineCall* timelineCall(const TreeSnapshot& tree, const std::string& conversation) {
    const auto found =
        std::find_if(tree.timeline.begin(), tree.timeline.end(),
                     [&](const TimelineCall& call) { return call.conversation == conversation; });
    return found == tree.timeline.end() ? nullptr : &*found;
}

// Gives the log a type name in place of the error's contents. The results are string literals, so
// the pointer can be kept freely.
const char* typeName(const ServiceError& error) {
    if (error.as<WrenfalAPIError>())
        return "WrenfalAPIError";
    if (error.as<TransportError>())
        return "TransportError";
    return "DecodingError";
}

std::string newConversationID() {
    // QUuid writes its hexadecimal digits in lower case.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

} // namespace

// Returning false resumes the waiter at once, so a wait begun after the splash has ended does not
// suspend. Otherwise the handle is parked until markSplashAnimationFinished or the destructor
// resumes it.
bool WrenfalStore::SplashWait::await_suspend(std::coroutine_handle<> waiter) {
    if (store.splashDone_)
        return false;
    store.splashContinuations_.push_back(waiter);
    return true;
}

WrenfalStore::WrenfalStore(WrenfalPreferences& preferences, WrenfalLibrary library,
                           QNetworkAccessManager& network, StorePlatform platform, QObject* parent)
    : QObject(parent)
    , preferences_(preferences)
    , library_(std::move(library))
    , network_(network)
    , platform_(std::move(platform))
    , language_(preferences.savedLanguage().value_or(WrenfalLanguage::zhCN))
    , voiceStateKey_(keyConnecting)
    , selectedVoice_(preferences.savedVoice().value_or(builtInVoice)) {
    // One thread means the worker's tasks never overlap. The listing cache and the kept snapshot
    // rely on this, since neither is guarded by a lock here.
    worker_.setMaxThreadCount(1);
}

WrenfalStore::~WrenfalStore() {
    // Let every task still waiting for the splash run to its end: each sees
    // the store gone and stops.
    life_.reset();
    // The list is emptied before the first waiter runs, so nothing a resumed task does can change
    // the vector being walked.
    for (std::coroutine_handle<> waiter : std::exchange(splashContinuations_, {}))
        waiter.resume();
}

// Property writes

void WrenfalStore::setScreen(WrenfalScreen screen) {
    assign(screen_, screen, &WrenfalStore::screenChanged);
}

void WrenfalStore::setLanguage(WrenfalLanguage language) {
    assign(language_, language, &WrenfalStore::languageChanged);
}

void WrenfalStore::setSettingsPresented(bool presented) {
    assign(settingsPresented_, presented, &WrenfalStore::settingsPresentedChanged);
}

void WrenfalStore::setSettingsStatusKey(std::optional<QString> key) {
    assign(settingsStatusKey_, std::move(key), &WrenfalStore::settingsStatusKeyChanged);
}

void WrenfalStore::setActiveCall(std::optional<ActiveCall> call) {
    // Assigning here destroys the previous call together with its session, so this must not be
    // reached from inside one of that session's callbacks.
    activeCall_ = std::move(call);
    // Every call starts unmuted.
    assign(microphoneMuted_, false, &WrenfalStore::microphoneMutedChanged);
}

void WrenfalStore::bumpTreeResetNonce() {
    // A counter rather than a flag: choosing the same topic twice leaves topic_ equal, yet the
    // nonce still differs and its signal still goes out.
    ++treeResetNonce_;
    Q_EMIT treeResetNonceChanged();
}

// Derived values

std::optional<TimelineCall> WrenfalStore::selectedCall() const {
    // focus_ is only an id and may name a conversation the present tree lacks; the result is then
    // empty. A copy is returned, so callers can keep it while the tree is replaced.
    if (!focus_ || !tree_)
        return std::nullopt;
    const TimelineCall* call = timelineCall(*tree_, *focus_);
    return call ? std::optional<TimelineCall>(*call) : std::nullopt;
}

std::optional<InsightEntry> WrenfalStore::selectedInsight() const {
    const std::optional<TimelineCall> call = selectedCall();
    if (!call)
        return std::nullopt;
    // Resolved by the same rule show uses, so an outdated opened_ yields the first insight rather
    // than nothing.
    const InsightEntry* insight = chosenInsight(*call, opened_);
    return insight ? std::optional<InsightEntry>(*insight) : std::nullopt;
}

std::optional<TreeNode> WrenfalStore::currentTopicNode() const {
    if (!topic_ || !tree_)
        return std::nullopt;
    // A pruned node counts as absent, so a topic that has been pruned since it was opened drops
    // the view back to the root without topic_ being cleared.
    const auto found = std::find_if(tree_->nodes.begin(), tree_->nodes.end(), [&](const TreeNode& node) {
        return node.id == *topic_ && !node.isPruned();
    });
    return found == tree_->nodes.end() ? std::nullopt : std::optional<TreeNode>(*found);
}

std::string WrenfalStore::visibleTreeParentID() const {
    const std::optional<TreeNode> node = currentTopicNode();
    return node ? node->id : rootID;
}

// Focus and topic are judged by what they resolve to in the current tree, so an id left over from
// an older tree does not block the overview. The highlight counts by its mere presence.
bool WrenfalStore::isOverviewActive() const {
    return !selectedCall() && !highlighted_ && !currentTopicNode();
}

float WrenfalStore::currentAudioLevel() const {
    return activeCall_ ? activeCall_->session->currentLevel() : 0.0F;
}

QString WrenfalStore::t(const QString& key, std::optional<WrenfalLanguage> overrideLanguage) const {
    return WrenfalStrings::t(key, overrideLanguage.value_or(language_));
}

// Start-up and refresh

std::optional<WrenfalAPI> WrenfalStore::makeAPI() const {
    // Built anew from the preferences on each call, so an address changed by a reload is used by
    // the next request. An address that cannot be used gives an empty result: refresh then counts
    // as offline, and startCall reports that the service is not ready.
    auto api = WrenfalAPI::make(preferences_.serverURLString(), network_);
    if (!api)
        return std::nullopt;
    return std::move(api).value();
}

// Queues the work on the single worker thread and returns its future. Work captures copies, or
// pointers to members meant for the worker, because it runs while the store's own code goes on.
template <class Work> QFuture<std::invoke_result_t<Work>> WrenfalStore::onWorker(Work work) {
    return QtConcurrent::run(&worker_, std::move(work));
}

template <class Work>
QFuture<std::invoke_result_t<Work, ListingCache&>> WrenfalStore::withListing(Work work) {
    // The cache pointer is passed in only when the work runs, so the cache is touched on the
    // worker alone. The lambda is mutable so that work with a non-const call operator can run too.
    return onWorker([work = std::move(work), cache = &listingCache_]() mutable { return work(*cache); });
}

QFuture<WrenfalStore::LibraryRead> WrenfalStore::readLibrary() {
    // heldBackReviews_ is tested here, before the work is queued, because the set is changed by
    // the store's own code; the worker gets just the resulting bool.
    return withListing([library = library_, kept = &keptSnapshot_, preferences = &preferences_,
                        checkWritable = !heldBackReviews_.empty()](ListingCache& cache) {
        std::vector<FileReport> skipped;
        const Listed calls = library.listing(cache, &skipped);
        // The calls waiting for a review are picked from the same listing as the snapshot, so the
        // two cannot disagree.
        std::vector<std::string> awaiting;
        for (const auto& call : calls)
            if (call->awaitsReview())
                awaiting.push_back(call->conversation);
        std::optional<std::string> name = library.name();
        // Recorded once the library is seen with its owner's name, so that a folder gone later is
        // a fault to report, not a new user to take through onboarding.
        const bool found = library.found();
        // The name is required too, so a folder without one still leads to onboarding. The mark
        // must come before the result below, which reads it to tell a new user (not found, never
        // made) from a lost folder (not found, but made before).
        if (found && name && !preferences->libraryMade())
            preferences->markLibraryMade();
        // The three false values are placeholders: present overwrites configured, reviewing and
        // reviewFailed from the store's flags. The last field is true without a probe when no
        // review is held back, since nothing depends on it then.
        return LibraryRead{kept->snapshot(std::move(name), calls, false, false, false), std::move(awaiting),
                           std::move(skipped), !found && preferences->libraryMade(),
                           !checkWritable || library.looksWritable()};
    });
}

void WrenfalStore::start() {
    if (hasStarted_)
        return;
    hasStarted_ = true;
    refresh();
}

// Brings status, tree, notice and buttons up to date. It may be called while an earlier refresh is
// still waiting; the generation number decides which one may write. During an active call it
// updates the service status but presents nothing.
QCoro::Task<> WrenfalStore::refresh() {
    const Alive alive = this->alive();
    // If refresh 3 is waiting for the service when refresh 4 begins, refreshVersion_ is 4, so 3
    // drops its status and later returns before presenting.
    const qint64 generation = ++refreshVersion_;

    assign(serviceAddress_, preferences_.serverURLString(), &WrenfalStore::serviceAddressChanged);
    if (const std::optional<WrenfalAPI> api = makeAPI()) {
        const auto status = co_await api->fetchStatus();
        if (alive.expired())
            co_return;
        // A later refresh owns the status once it has begun.
        if (refreshVersion_ == generation) {
            // A failed request changes offline_ only; configured_ keeps the last answer the
            // service gave.
            offline_ = !status;
            if (status)
                configured_ = status.value().configured;
        }
    } else {
        offline_ = true;
    }
    // Not awaited: the probe loop runs beside this refresh, and returns at once if one is already
    // running.
    if (offline_)
        probeWhileOffline();

    // The first refresh presents what it read before the splash, right after the fade, so that no
    // later refresh finds the tree still absent and fades the splash a second time.
    std::optional<LibraryRead> read;
    if (!tree_) {
        // Started before the splash wait, so that reading the files and playing the animation
        // overlap.
        QFuture<LibraryRead> reading = readLibrary();
        read = co_await reading;
        if (alive.expired())
            co_return;
        // Passes straight through if the animation has already ended. The read result waits in
        // this frame until then.
        co_await waitForSplash();
        if (alive.expired())
            co_return;
        // An owner with a name but no garden yet gets the welcome screen fading in; everyone else,
        // new users included, sees the splash fade out.
        if (read->snapshot.name && !read->snapshot.hasGarden()) {
            assign(welcomeFadeIn_, true, &WrenfalStore::welcomeFadeInChanged);
        } else {
            assign(splashFadingOut_, true, &WrenfalStore::splashFadingOutChanged);
            // The sleeper runs in this frame's copy, which outlives the wait even if the store does not.
            const Sleeper sleep = platform_.sleep;
            co_await sleep(splashFadeDuration);
            if (alive.expired())
                co_return;
            assign(splashFadingOut_, false, &WrenfalStore::splashFadingOutChanged);
        }
    }

    // An overtaken refresh stops here, and so does one during a call, whose end brings a refresh
    // of its own.
    if (refreshVersion_ != generation || activeCall_)
        co_return;
    if (!read) {
        QFuture<LibraryRead> reading = readLibrary();
        read = co_await reading;
        // Checked again: the store may have moved on while the worker read.
        if (alive.expired() || refreshVersion_ != generation || activeCall_)
            co_return;
    }
    // Taken out before read is moved into present, because the review step needs the list
    // afterwards.
    const std::vector<std::string> awaiting = std::move(read->awaitingReview);
    present(std::move(*read));
    // Comes after present, so that the tree and the flags are current when a review pass changes
    // the notice. Without a service or a library there is nothing to send or store.
    if (!offline_ && !libraryMissing_)
        reviewFinishedCalls(awaiting);
}

QCoro::Task<> WrenfalStore::reconnect() {
    const Alive alive = this->alive();
    // Said at once, so that a press that fails again is seen: the offline notice comes back after it.
    assign(noticeKey_, keyReconnecting, &WrenfalStore::noticeKeyChanged);
    // The settings file may have been edited since it was read; reading it is the worker's.
    co_await onWorker([preferences = &preferences_] { preferences->reload(); });
    if (alive.expired())
        co_return;
    // Emitted after the reload, so listeners that read the preferences find the new values.
    Q_EMIT reconnectRequested();
    refresh();
}

QCoro::Task<> WrenfalStore::waitForSplash() {
    co_await SplashWait{*this};
}

void WrenfalStore::markSplashAnimationFinished() {
    if (splashDone_)
        return;
    // Set before the waiters run: one that waits again must see the splash as done, or it would be
    // parked with nobody left to resume it.
    splashDone_ = true;
    for (std::coroutine_handle<> waiter : std::exchange(splashContinuations_, {}))
        waiter.resume();
}

// Rereads the library without asking the service or starting reviews. It takes no generation
// number; during a call the tree is still replaced, but present keeps off the screen.
QCoro::Task<> WrenfalStore::update() {
    const Alive alive = this->alive();
    QFuture<LibraryRead> reading = readLibrary();
    LibraryRead read = co_await reading;
    if (alive.expired())
        co_return;
    present(std::move(read));
}

void WrenfalStore::present(LibraryRead read) {
    // Files are outside input: what could not be taken is said, and the rest is shown.
    for (const FileReport& file : read.skipped)
        qCWarning(lcLibrary, "Skipped %s: %s", file.path.c_str(), describe(file).c_str());
    // libraryMissing_ still holds the previous state here, so the fault is logged when the folder
    // goes missing and not again at each refresh.
    if (read.missing && !libraryMissing_)
        qCCritical(lcLibrary, "The library folder %s holds no library", library_.folder().c_str());
    libraryMissing_ = read.missing;
    // Held-back reviews get another chance once the library looks writable; the next refresh that
    // finds them waiting may send them.
    if (read.writable)
        heldBackReviews_.clear();
    present(std::move(read.snapshot));
}

// Finishes the snapshot with the store's flags, publishes it, then chooses the notice. The tree is
// replaced even during a call, so it is current when the call ends.
void WrenfalStore::present(TreeSnapshot snapshot) {
    snapshot.configured = configured_;
    snapshot.reviewing = reviewing_;
    snapshot.reviewFailed = reviewFailed_;
    // Must run before tree_ is overwritten, as growth is the difference between the old tree and
    // the new one.
    if (std::optional<TreeGrowth> growth = TreeGrowth::between(tree_, snapshot, TreeGrowth::Clock::now()))
        assign(treeGrowth_, std::move(growth), &WrenfalStore::treeGrowthChanged);
    assign(tree_, std::move(snapshot), &WrenfalStore::treeChanged);

    // A call owns the screen, also while it is being set up.
    if (activeCall_ || startingCall_)
        return;

    // The most basic trouble wins: a missing library hides being offline, which hides a running
    // review, which hides a failed one. With none of these, the notice is cleared.
    std::optional<QString> notice;
    if (libraryMissing_)
        notice = keyLibraryMissing;
    else if (offline_)
        notice = tree_->hasGarden() ? keyOfflineWithHistory : keyOfflineEmpty;
    else if (reviewing_)
        notice = keyReviewing;
    else if (reviewFailed_)
        notice = keyReviewInterrupted;
    assign(noticeKey_, std::move(notice), &WrenfalStore::noticeKeyChanged);

    // Showing the same ids again checks them against the new tree: a conversation that has gone
    // loses the focus, and the talk button follows.
    show(focus_, opened_);
}

// Works out screen, focus and talk button from the tree and the flags. Both parameters are taken
// by value because present passes focus_ and opened_ themselves, which the body overwrites.
void WrenfalStore::show(std::optional<std::string> conversation, std::optional<std::string> insightID) {
    // A call owns the screen and the buttons, also while it is being set up.
    if (!tree_ || activeCall_ || startingCall_)
        return;
    // A reference into tree_, so nothing below may replace the tree while it is in use.
    const TreeSnapshot& tree = *tree_;

    if (libraryMissing_) {
        // Like offline: the notice, and the button that looks again; no call, no settings, no onboarding.
        assign(showPreferencesButton_, false, &WrenfalStore::showPreferencesButtonChanged);
        assign(focus_, std::nullopt, &WrenfalStore::focusChanged);
        assign(opened_, std::nullopt, &WrenfalStore::openedChanged);
        assign(talkButtonDisabled_, false, &WrenfalStore::talkButtonDisabledChanged);
        assign(showFinishPrevious_, false, &WrenfalStore::showFinishPreviousChanged);
        assign(talkButtonMode_, WrenfalTalkButtonMode::reconnect, &WrenfalStore::talkButtonModeChanged);
        setScreen(WrenfalScreen::garden());
        return;
    }

    // No stored name means onboarding is unfinished: language first, then name. The button stays
    // hidden, so no call can be started from it.
    if (!tree.name) {
        assign(showPreferencesButton_, false, &WrenfalStore::showPreferencesButtonChanged);
        assign(talkButtonMode_, WrenfalTalkButtonMode::hidden, &WrenfalStore::talkButtonModeChanged);
        assign(showFinishPrevious_, false, &WrenfalStore::showFinishPreviousChanged);
        setScreen(preferences_.languageChosen() ? WrenfalScreen::askName() : WrenfalScreen::chooseLanguage());
        return;
    }

    assign(showPreferencesButton_, true, &WrenfalStore::showPreferencesButtonChanged);

    // An unknown conversation is treated like none: focus and opened insight are cleared instead
    // of pointing at nothing.
    const TimelineCall* call = conversation ? timelineCall(tree, *conversation) : nullptr;
    if (call) {
        const InsightEntry* insight = chosenInsight(*call, insightID);
        assign(focus_, call->conversation, &WrenfalStore::focusChanged);
        // Stores the id of the insight actually chosen, not the one asked for, so opened_ is
        // corrected when the request was outdated.
        assign(opened_, insight ? std::optional<std::string>(insight->id) : std::nullopt,
               &WrenfalStore::openedChanged);
    } else {
        assign(focus_, std::nullopt, &WrenfalStore::focusChanged);
        assign(opened_, std::nullopt, &WrenfalStore::openedChanged);
    }

    assign(talkButtonDisabled_, false, &WrenfalStore::talkButtonDisabledChanged);
    assign(showFinishPrevious_, tree.paused, &WrenfalStore::showFinishPreviousChanged);

    // Offline beats a paused call, and a paused call beats the focused one. With a paused call and
    // another conversation open, the button therefore resumes the paused call.
    WrenfalTalkButtonMode mode = WrenfalTalkButtonMode::newStory;
    if (offline_) {
        mode = WrenfalTalkButtonMode::reconnect;
        // Finishing the paused call is not offered offline, so the value set just above is taken
        // back.
        assign(showFinishPrevious_, false, &WrenfalStore::showFinishPreviousChanged);
    } else if (tree.paused) {
        mode = WrenfalTalkButtonMode::resumeCall;
    } else if (call) {
        mode = WrenfalTalkButtonMode::continueReading;
    }
    assign(talkButtonMode_, mode, &WrenfalStore::talkButtonModeChanged);

    if (!tree.hasGarden()) {
        setScreen(WrenfalScreen::welcomeHome());
        return;
    }
    setScreen(WrenfalScreen::garden());
    if (call || !highlighted_)
        return;
    // Visibility depends on the topic opened at the moment, hence the parent id. Reading is the
    // fallback, so that a point picked on the timeline always leads somewhere.
    if (!hasVisibleHighlightedNode(tree.nodes, visibleTreeParentID(), *highlighted_)) {
        // The highlight cannot be seen: open that conversation to read instead.
        std::optional<std::string> former = highlighted_;
        // Cleared before show calls itself: the inner call finds no highlight and returns, so this
        // recursion goes one level deep. The id was copied first because this line erases it.
        assign(highlighted_, std::nullopt, &WrenfalStore::highlightedChanged);
        show(std::move(former), std::nullopt);
    }
}

// Talk button and call

void WrenfalStore::handlePrimaryTalkButton() {
    // The button's mode is the single source for what a press does, so show and startCall must
    // keep it in step with the state. The waiting and ended modes ignore presses.
    switch (talkButtonMode_) {
    case WrenfalTalkButtonMode::reconnect:
        reconnect();
        return;
    case WrenfalTalkButtonMode::newStory:
    case WrenfalTalkButtonMode::continueReading:
    case WrenfalTalkButtonMode::resumeCall:
        startCall();
        return;
    case WrenfalTalkButtonMode::endCall:
        // The button is disabled before the session is told to end. The record is not closed here:
        // that happens in handleCallClosed, once the session reports its close.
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

// Ends the paused call without resuming it, then refreshes so that the button no longer offers to
// resume.
QCoro::Task<> WrenfalStore::finishPrevious() {
    const Alive alive = this->alive();
    // Never close the record a live call is writing to, nor one in a library that is not there.
    if (activeCall_ || startingCall_ || libraryMissing_)
        co_return;
    QFuture<Listed> listing =
        withListing([library = library_](ListingCache& cache) { return library.listing(cache); });
    const Listed calls = co_await listing;
    // The first check is repeated because a call may have begun while the worker was listing, and
    // it would be writing to this very record.
    if (alive.expired() || activeCall_ || startingCall_)
        co_return;
    // Only the last call in the listing can be the paused one; an earlier unfinished record is
    // left alone, as it is in startCall.
    if (calls.empty() || !calls.back()->isUnfinished())
        co_return;
    co_await close(calls.back()->conversation, true);
    if (alive.expired())
        co_return;
    refresh();
}

// Sets up a call in steps: microphone, media engine, library record, then session. startingCall_
// covers the waits in between; each way out that leaves the store alive clears it again.
QCoro::Task<> WrenfalStore::startCall() {
    const Alive alive = this->alive();
    if (!tree_ || activeCall_ || startingCall_ || libraryMissing_)
        co_return;
    // This is the value of the last presented snapshot, so being ready is judged by what the user
    // was shown, not by a new request.
    if (!tree_->configured) {
        assign(noticeKey_, keyNotReady, &WrenfalStore::noticeKeyChanged);
        co_return;
    }
    const std::optional<WrenfalAPI> api = makeAPI();
    if (!api) {
        assign(noticeKey_, keyNotReady, &WrenfalStore::noticeKeyChanged);
        co_return;
    }

    // Set before the first wait, so a second press or a finishing read cannot start another call
    // or put the old buttons back.
    startingCall_ = true;
    assign(showPreferencesButton_, false, &WrenfalStore::showPreferencesButtonChanged);
    assign(noticeKey_, std::nullopt, &WrenfalStore::noticeKeyChanged);
    assign(talkButtonDisabled_, true, &WrenfalStore::talkButtonDisabledChanged);
    assign(showFinishPrevious_, false, &WrenfalStore::showFinishPreviousChanged);
    assign(talkButtonMode_, WrenfalTalkButtonMode::waitingMic, &WrenfalStore::talkButtonModeChanged);

    // The function is copied into this coroutine's frame, so it outlives the wait even if the
    // store and its platform_ are gone.
    const MicrophonePermission requestMicrophone = platform_.requestMicrophone;
    const MicrophoneAccess access = co_await requestMicrophone();
    if (alive.expired())
        co_return;
    if (access != MicrophoneAccess::granted) {
        const bool refused = access == MicrophoneAccess::denied;
        qCWarning(lcLibrary, "Could not start a call: %s",
                  refused ? "the sound system refused the microphone" : "no microphone found");
        // Cleared before the refresh, because present and show would otherwise treat the screen as
        // taken and leave the button waiting.
        startingCall_ = false;
        co_await refresh();
        if (alive.expired())
            co_return;
        // Written after the refresh, which sets the notice itself and would wipe this one out.
        assign(noticeKey_, refused ? keyMicrophoneRefused : keyNoMicrophone, &WrenfalStore::noticeKeyChanged);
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
    // An unfinished last call is carried on under its own id, whatever conversation is open. A new
    // record is begun only when there is none.
    if (!calls.empty() && calls.back()->isUnfinished()) {
        conversation = calls.back()->conversation;
    } else {
        conversation = newConversationID();
        // Looked up after the waits, so the new call continues the conversation and insight
        // selected now. With nothing selected it starts fresh.
        const std::optional<TimelineCall> call = selectedCall();
        const std::optional<InsightEntry> insight = selectedInsight();
        const CallFocus focus =
            call ? focusContinuing(*call, insight ? &*insight : nullptr) : CallFocus::fresh();
        // The record must exist before the session does, since the session is given this
        // conversation id to work with. If it cannot be made, the call is given up here.
        if (!library_.begin(conversation, focus, std::chrono::system_clock::now())) {
            startingCall_ = false;
            co_await refresh();
            if (alive.expired())
                co_return;
            assign(noticeKey_, keyCannotSaveCall, &WrenfalStore::noticeKeyChanged);
            co_return;
        }
    }

    // Reset for each call; if it stayed true, markCallFinishing would do nothing when this call
    // ends.
    callFinished_ = false;
    setScreen(WrenfalScreen::voice());
    assign(voiceStateKey_, keyConnecting, &WrenfalStore::voiceStateKeyChanged);
    assign(talkButtonMode_, WrenfalTalkButtonMode::endCall, &WrenfalStore::talkButtonModeChanged);
    assign(talkButtonDisabled_, false, &WrenfalStore::talkButtonDisabledChanged);

    const QString microphone = co_await microphoneForCall();
    if (alive.expired())
        co_return;
    // An empty choice falls back to the default voice the service last named.
    const QString voice = selectedVoice_.isEmpty() ? defaultVoice_ : selectedVoice_;
    std::unique_ptr<CallSession> session = makeSession(*api, conversation, voice, microphone);
    // No wait lies between here and setActiveCall, so no other task can find both startingCall_
    // and activeCall_ unset and take the screen.
    startingCall_ = false;
    setActiveCall(ActiveCall{conversation, std::move(session)});
    // Started only after activeCall_ holds the session, so that whatever it reports finds the call
    // in place.
    activeCall_->session->start();
}

std::unique_ptr<CallSession> WrenfalStore::makeSession(const WrenfalAPI& api, const std::string& conversation,
                                                       const QString& voice, const QString& microphone) {
    CallSessionRequest request{api, library_, conversation, voice, {}, {}, microphone};
    // The callbacks belong to the session and carry their own alive token, so one that fires after
    // the store is gone does nothing.
    request.onState = [this, alive = alive()](const QString& key) {
        if (alive.expired())
            return;
        assign(voiceStateKey_, key, &WrenfalStore::voiceStateKeyChanged);
    };
    // The queued handler has this as its context object, so Qt drops it if the store is destroyed
    // before it runs.
    request.onClose = [this, alive = alive()](CallCloseReason reason) {
        if (alive.expired())
            return;
        // Leave the session's own callback before the session is released.
        QMetaObject::invokeMethod(
            this, [this, reason] { handleCallClosed(reason); }, Qt::QueuedConnection);
    };
    return platform_.makeCallSession(std::move(request));
}

// Runs once per call. When the user ends the call, the press comes here first, and the close that
// follows finds callFinished_ set and changes nothing.
void WrenfalStore::markCallFinishing() {
    if (callFinished_)
        return;
    callFinished_ = true;
    assign(talkButtonDisabled_, true, &WrenfalStore::talkButtonDisabledChanged);
    assign(talkButtonMode_, WrenfalTalkButtonMode::ended, &WrenfalStore::talkButtonModeChanged);
    assign(voiceStateKey_, keyEnding, &WrenfalStore::voiceStateKeyChanged);
}

// Settles a call's record and returns whether it is still in the library. With 3 turns it is kept,
// and gets an end if completed; with 0 turns it is discarded, and counts as kept only if
// discarding failed.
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
        // A call in which nothing was said leaves no trace, whether it was completed or not.
        if (listed && (*found)->turnCount == 0) {
            Result<void, LibraryError> discarded = library.discard(conversation);
            const bool kept = !discarded;
            return Closed{std::move(discarded), kept};
        }
        // Without completed, nothing is written: the record stays unfinished, and as the last one
        // it is what the next startCall resumes.
        if (completed)
            return Closed{library.end(conversation, std::chrono::system_clock::now()), listed};
        return Closed{{}, listed};
    });
    const Closed closed = co_await closing;
    // A failure is logged and not passed on: callers learn only whether the record was kept, and
    // carry on with releasing the call.
    if (!closed.result)
        qCCritical(lcLibrary, "Could not close a call: %s", closed.result.error().detail.c_str());
    co_return closed.kept;
}

// Destroys the session and drops the reading state, so the next show starts without a focused
// conversation. The open topic is left as it was.
void WrenfalStore::releaseCall() {
    setActiveCall(std::nullopt);
    assign(focus_, std::nullopt, &WrenfalStore::focusChanged);
    assign(opened_, std::nullopt, &WrenfalStore::openedChanged);
    assign(highlighted_, std::nullopt, &WrenfalStore::highlightedChanged);
}

QCoro::Task<> WrenfalStore::handleCallClosed(CallCloseReason reason) {
    // A lost connection takes its own path: the user did not end the call, so the screen must not
    // say that it is ending.
    if (reason == CallCloseReason::connectionLost)
        co_return co_await handleCallGivenUp();
    const Alive alive = this->alive();
    markCallFinishing();
    if (activeCall_) {
        // The session is released only once its record is closed, so no refresh reads it half closed.
        // A record that could not be written to is left as it is: no end line is tried after it.
        co_await close(activeCall_->conversation, reason == CallCloseReason::completed);
        if (alive.expired())
            co_return;
    }
    // Must come before the refresh, which presents nothing while activeCall_ is set.
    releaseCall();

    co_await refresh();
    // With the library missing, its notice matters more and is left standing.
    if (alive.expired() || libraryMissing_)
        co_return;
    if (reason == CallCloseReason::notStored)
        assign(noticeKey_, keyCannotSaveCall, &WrenfalStore::noticeKeyChanged);
}

// Outage

QCoro::Task<> WrenfalStore::handleCallGivenUp() {
    const Alive alive = this->alive();
    // The screen keeps saying what the session said last ("正在重新连接")
    // until the refresh shows where things stand; the user ended nothing.
    callFinished_ = true;
    assign(talkButtonDisabled_, true, &WrenfalStore::talkButtonDisabledChanged);
    assign(talkButtonMode_, WrenfalTalkButtonMode::ended, &WrenfalStore::talkButtonModeChanged);
    bool kept = false;
    if (activeCall_) {
        // Passing false leaves the record without an end, so that the call can be resumed once the
        // service is back.
        kept = co_await close(activeCall_->conversation, false);
        if (alive.expired())
            co_return;
    }
    releaseCall();

    co_await refresh();
    if (alive.expired() || libraryMissing_)
        co_return;
    // Judged after the refresh has asked the service again. Online means that just the call was
    // lost; offline with a kept record says it is saved; offline with nothing kept leaves the
    // notice present chose.
    if (!offline_)
        assign(noticeKey_, keyConnectionLost, &WrenfalStore::noticeKeyChanged);
    else if (kept)
        assign(noticeKey_, keyOfflineCallKept, &WrenfalStore::noticeKeyChanged);
}

// Asks the service again at growing intervals until it answers, then starts a full refresh. It
// also stops when something else brought the store online or a call takes over.
QCoro::Task<> WrenfalStore::probeWhileOffline() {
    // Every refresh that ends offline comes here, so this guard keeps a single loop running.
    if (probing_)
        co_return;
    probing_ = true;
    const Alive alive = this->alive();
    constexpr std::chrono::milliseconds first{5000};
    constexpr std::chrono::milliseconds longest{60000};
    std::chrono::milliseconds wait = first;
    for (;;) {
        const Sleeper sleep = platform_.probeSleep;
        co_await sleep(wait);
        if (alive.expired())
            co_return;
        // Back online meanwhile (the user's "重新连接", or a call), or a call owns the screen.
        if (!offline_ || activeCall_ || startingCall_)
            break;
        if (const std::optional<WrenfalAPI> api = makeAPI()) {
            const auto status = co_await api->fetchStatus();
            if (alive.expired())
                co_return;
            // offline_ is tested again because another refresh may have succeeded during the
            // request, which makes one from here needless.
            if (status && offline_) {
                // Cleared before the refresh: if that finds the service gone again, its own
                // probeWhileOffline must be able to start a new loop, back at five seconds.
                probing_ = false;
                // Keeps the notice of a kept call only while it is still true.
                refresh();
                co_return;
            }
        }
        // The waits run 5, 10, 20, 40 and then 60 seconds, since 80 is cut to the limit. An
        // unusable address lengthens them too.
        wait = std::min(wait * 2, longest);
    }
    probing_ = false;
}

// Review

// Called right after a refresh presented what it read, so `awaiting` and `tree_` are current.
void WrenfalStore::reviewFinishedCalls(const std::vector<std::string>& awaiting) {
    // One pass at a time; calls that finish during a pass are picked up by it, because it lists
    // the library anew each round.
    if (reviewing_ || !configured_)
        return;
    // Held-back conversations do not count, so a pass is not started only to find nothing it may
    // send.
    const bool due = std::any_of(awaiting.begin(), awaiting.end(), [&](const std::string& conversation) {
        return !heldBackReviews_.contains(conversation);
    });
    std::optional<WrenfalAPI> api = makeAPI();
    if (!api || !due)
        return;

    // Both flags are set before present, which reads them to replace an earlier failure notice
    // with the one for a running review.
    reviewing_ = true;
    reviewFailed_ = false;
    // The tree has not changed; a copy is presented again just to bring its flags and the notice
    // up to date.
    present(*tree_);
    reviewPass(std::move(*api));
}

namespace {

// Built on the worker and handed over whole, so sending needs no further look at the files.
struct ReviewRequest {
    std::string conversation;
    QByteArray body;
};

// Why a pass stopped before sending: the name of the error's type.
struct ReviewStop {
    // Points to a string literal, so it stays good after the worker's task has ended.
    const char* errorType;
};

// The next conversation of a pass and its packed packet; nothing when none is left.
std::optional<Result<ReviewRequest, ReviewStop>>
nextReview(const WrenfalLibrary& library, ListingCache& cache, const std::unordered_set<std::string>& sent) {
    // Three outcomes: an empty optional when nothing is left, an error when packing failed, or a
    // request ready to send. Runs on the worker, as it uses the listing cache.
    const Listed calls = library.listing(cache);
    const auto next = std::find_if(calls.begin(), calls.end(), [&](const auto& call) {
        return call->awaitsReview() && !sent.contains(call->conversation);
    });
    if (next == calls.end())
        return std::nullopt;
    // Packing gets the whole listing along with the chosen conversation, not that call alone.
    auto body = CallPacket::Review::pack(library, calls, (*next)->conversation);
    if (!body) {
        return ReviewStop{std::holds_alternative<WrenfalAPIError>(body.error()) ? "WrenfalAPIError"
                                                                                : "PackError"};
    }
    return ReviewRequest{(*next)->conversation, std::move(body).value()};
}

} // namespace

// Sends the waiting conversations one after another and stores each review before asking for the
// next. The first failure ends the pass; whatever is left waits for a later refresh.
QCoro::Task<> WrenfalStore::reviewPass(WrenfalAPI api) {
    const Alive alive = this->alive();
    const WrenfalLibrary library = library_;

    // Only logs and marks the failure. The caller must still break out of the loop, so that the
    // common ending below runs.
    const auto interrupted = [&](const char* errorType) {
        qCCritical(lcLibrary, "Review interrupted: %s", errorType);
        reviewFailed_ = true;
    };

    // Each conversation at most once a pass, whatever the files say afterwards; none whose
    // review could not be stored before.
    std::unordered_set<std::string> sent = heldBackReviews_;
    for (;;) {
        // The set is copied for the worker, since this coroutine goes on adding to its own.
        QFuture<std::optional<Result<ReviewRequest, ReviewStop>>> building =
            withListing([library, sent](ListingCache& cache) { return nextReview(library, cache, sent); });
        const auto next = co_await building;
        if (alive.expired())
            co_return;
        if (!next)
            break;
        if (!*next) {
            interrupted(next->error().errorType);
            break;
        }
        const std::string conversation = next->value().conversation;
        // Added before sending: if the file still says it awaits a review after one was stored,
        // the next round skips it and the loop cannot go on forever.
        sent.insert(conversation);

        const auto review = co_await api.review(next->value().body);
        if (alive.expired())
            co_return;
        if (!review) {
            interrupted(typeName(review.error()));
            break;
        }
        QFuture<Result<void, LibraryError>> appending =
            onWorker([library, review = review.value(), conversation] {
                return library.append(review, conversation);
            });
        const Result<void, LibraryError> appended = co_await appending;
        if (alive.expired())
            co_return;
        if (!appended) {
            // Asking again would get the same answer thrown away again.
            qCWarning(lcLibrary, "Dropped the review of %s: %s", conversation.c_str(),
                      appended.error().detail.c_str());
            // Kept beyond this pass, so later passes skip the conversation until a read finds the
            // library writable and present clears the set.
            heldBackReviews_.insert(conversation);
            interrupted("LibraryError");
            break;
        }
    }

    // Cleared first, so the presentation that follows shows either no review notice or the
    // interrupted one. update is used because refresh could start a new pass right after a failed
    // one.
    reviewing_ = false;
    co_await update();
}

// Navigation

void WrenfalStore::openNode(const TreeNode& node) {
    // A node that is not a topic is an insight: its conversation is opened at that insight. A
    // topic becomes the visible part of the tree instead.
    if (!node.topic) {
        show(node.conversation, node.id);
        return;
    }
    assign(highlighted_, std::nullopt, &WrenfalStore::highlightedChanged);
    assign(topic_, node.id, &WrenfalStore::topicChanged);
    // Bumped after topic_ is set, so that whoever reacts to the reset already sees the new topic.
    bumpTreeResetNonce();
    show(std::nullopt, std::nullopt);
}

void WrenfalStore::selectTimelinePoint(const TimelineCall& call) {
    // A call with a reflection opens for reading. One without is only highlighted in the tree,
    // starting from the root; if it cannot be seen there, show opens it after all.
    if (call.reflection) {
        assign(highlighted_, std::nullopt, &WrenfalStore::highlightedChanged);
        show(call.conversation, std::nullopt);
        return;
    }
    assign(highlighted_, call.conversation, &WrenfalStore::highlightedChanged);
    assign(topic_, std::nullopt, &WrenfalStore::topicChanged);
    bumpTreeResetNonce();
    show(std::nullopt, std::nullopt);
}

void WrenfalStore::showOverview() {
    assign(highlighted_, std::nullopt, &WrenfalStore::highlightedChanged);
    assign(topic_, std::nullopt, &WrenfalStore::topicChanged);
    bumpTreeResetNonce();
    show(std::nullopt, std::nullopt);
}

void WrenfalStore::closeReading() {
    // Clears the focus and the opened insight but keeps topic and highlight, so the tree returns
    // as it was left.
    show(std::nullopt, std::nullopt);
}

void WrenfalStore::stepInsight(int delta) {
    const std::optional<TimelineCall> call = selectedCall();
    const std::optional<InsightEntry> insight = selectedInsight();
    if (!call || !insight || call->insights.empty())
        return;
    const auto found = std::find_if(call->insights.begin(), call->insights.end(),
                                    [&](const InsightEntry& entry) { return entry.id == insight->id; });
    if (found == call->insights.end())
        return;
    // No wrapping round: with 3 insights at position 1, a delta of 1 gives 2, and the next step
    // gives 3, which is out of range and ignored. The cast below relies on this check.
    const auto position = (found - call->insights.begin()) + delta;
    if (position < 0 || position >= std::ssize(call->insights))
        return;
    show(call->conversation, call->insights[static_cast<std::size_t>(position)].id);
}

// Settings

void WrenfalStore::openSettings() {
    setSettingsStatusKey(std::nullopt);
    setSettingsPresented(true);
    // Voices are fetched until one load succeeds, so a failed load is tried again at the next
    // opening. Microphones are looked up each time.
    if (!voicesLoaded_)
        loadVoices();
    loadMicrophones();
}

QCoro::Task<> WrenfalStore::loadVoices() {
    const Alive alive = this->alive();
    const std::optional<WrenfalAPI> api = makeAPI();
    if (!api) {
        setSettingsStatusKey(keyVoicesNotLoaded);
        co_return;
    }
    const auto status = co_await api->fetchStatus();
    if (alive.expired())
        co_return;
    if (!status) {
        setSettingsStatusKey(keyVoicesNotLoaded);
        co_return;
    }

    // Refers into status, which lives in this coroutine's frame; no wait follows, so it holds to
    // the end.
    const ServiceStatus& reply = status.value();
    assign(availableVoices_, reply.voices, &WrenfalStore::availableVoicesChanged);
    assign(defaultVoice_, reply.defaultVoice, &WrenfalStore::defaultVoiceChanged);
    // A saved voice the service no longer offers is replaced for now but stays saved.
    const std::optional<QString> saved = preferences_.savedVoice();
    // The saved voice is compared with the list just received; with none saved, the service's
    // default is selected.
    const bool offered = saved && reply.voices.contains(*saved);
    assign(selectedVoice_, offered ? *saved : reply.defaultVoice, &WrenfalStore::selectedVoiceChanged);
    // Set last and only on success, since it stops openSettings from loading again.
    assign(voicesLoaded_, true, &WrenfalStore::voicesLoadedChanged);
}

void WrenfalStore::selectVoice(const QString& voice) {
    assign(selectedVoice_, voice, &WrenfalStore::selectedVoiceChanged);
    preferences_.saveVoice(voice);
}

// Saves a changed name and returns true only when it was stored and the store still exists after
// the refresh. On failure the settings stay open with a status text.
QCoro::Task<bool> WrenfalStore::saveSettingsName(QString name) {
    const Alive alive = this->alive();
    const std::optional<QString> normalized = WrenfalNameValidator::normalized(name);
    if (!normalized) {
        setSettingsStatusKey(keyNameNotSaved);
        co_return false;
    }
    setSettingsStatusKey(std::nullopt);
    QFuture<Result<void, LibraryError>> saving = saveName(normalized->toStdString());
    const Result<void, LibraryError> saved = co_await saving;
    if (alive.expired())
        co_return false;
    if (!saved) {
        setSettingsStatusKey(keyNameNotSaved);
        co_return false;
    }
    // Closed only after the name is on disk. The refresh then reads it back from the library, so
    // the tree shows what was really stored.
    setSettingsPresented(false);
    co_await refresh();
    co_return !alive.expired();
}

void WrenfalStore::selectSettingsLanguage(WrenfalLanguage language) {
    setLanguage(language);
    preferences_.saveLanguage(language);
    refresh();
}

QFuture<Result<void, LibraryError>> WrenfalStore::saveName(std::string name) {
    // Shared by settings and onboarding. Marking the library as made depends on the save having
    // succeeded; otherwise a new user without a folder would be told that it is missing.
    return onWorker([library = library_, name = std::move(name), preferences = &preferences_] {
        Result<void, LibraryError> saved = library.saveName(name);
        // The first name saved makes the library.
        if (saved && !preferences->libraryMade())
            preferences->markLibraryMade();
        return saved;
    });
}

// The bytes come back behind a shared pointer to const, so they can be handed on to writeExport
// and discardExport without copying a large export.
QFuture<Result<WrenfalStore::ExportBytes, LibraryError>> WrenfalStore::exportData(ExportKind kind) {
    return onWorker([library = library_, kind]() -> Result<ExportBytes, LibraryError> {
        Result<std::string, LibraryError> bytes = library.exportData(kind);
        if (!bytes)
            return bytes.error();
        return std::make_shared<const std::string>(std::move(bytes).value());
    });
}

QFuture<bool> WrenfalStore::writeExport(QString path, ExportBytes bytes) {
    return onWorker([path = std::move(path), bytes = std::move(bytes)] {
        // QSaveFile writes to a temporary file and replaces the target at commit, so a failure
        // leaves an existing file at this path untouched.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const auto size = static_cast<qint64>(bytes->size());
        // A short write skips the commit, and the unfinished data is thrown away when file is
        // destroyed.
        return file.write(bytes->data(), size) == size && file.commit();
    });
}

void WrenfalStore::discardExport(ExportBytes bytes) {
    // Lets the worker drop this reference, so freeing a large buffer does not hold up the caller
    // when it is the last one. The lambda is mutable because reset changes the captured pointer.
    onWorker([bytes = std::move(bytes)]() mutable { bytes.reset(); });
}

// Onboarding

void WrenfalStore::selectOnboardingLanguage(WrenfalLanguage language) {
    setLanguage(language);
    preferences_.saveLanguage(language);
    // Moves on directly without a refresh; show would come to the same screen, given a saved
    // language and no name.
    setScreen(WrenfalScreen::askName());
}

// Takes the name by value because the coroutine outlives the caller's argument. A false result
// leaves the screen on the name question, with a notice if the store is still there.
QCoro::Task<bool> WrenfalStore::submitOnboardingName(QString name) {
    const Alive alive = this->alive();
    const std::optional<QString> normalized = WrenfalNameValidator::normalized(name);
    if (!normalized) {
        assign(noticeKey_, keyNameNotSaved, &WrenfalStore::noticeKeyChanged);
        co_return false;
    }
    assign(noticeKey_, std::nullopt, &WrenfalStore::noticeKeyChanged);
    QFuture<Result<void, LibraryError>> saving = saveName(normalized->toStdString());
    const Result<void, LibraryError> saved = co_await saving;
    if (alive.expired())
        co_return false;
    if (!saved) {
        assign(noticeKey_, keyNameNotSaved, &WrenfalStore::noticeKeyChanged);
        co_return false;
    }
    // The tree is not reread yet and still lacks the name; the refresh at the end of the intro
    // catches up.
    setScreen(WrenfalScreen::intro(0));
    co_return true;
}

void WrenfalStore::advanceIntro() {
    if (screen_.kind != WrenfalScreen::Kind::intro)
        return;
    // With 3 scenes last is 2: presses lead from 0 to 1 to 2, and the next one refreshes. An empty
    // list gives -1, so the first press refreshes.
    const int last = static_cast<int>(WrenfalStrings::introScenes().size()) - 1;
    if (screen_.sceneIndex < last)
        setScreen(WrenfalScreen::intro(screen_.sceneIndex + 1));
    else
        refresh();
}

void WrenfalStore::skipIntro() {
    // Leaving the intro needs no screen of its own: the refresh reads the saved name, and show
    // picks welcome or garden.
    refresh();
}

} // namespace wrenfal
