#include "prefs/strings.h"
#include "state/store_internal.h"
#include "tree/visible_highlight.h"

#include <algorithm>
#include <chrono>
#include <qcoro/qcorofuture.h>

// Making the store, start-up and refresh: what the library and the service say, and the screen and
// buttons it makes.

namespace wrenfal {

Q_LOGGING_CATEGORY(lcLibrary, WRENFAL_APP_ID ".library")

bool WrenfalStore::SplashWait::await_suspend(std::coroutine_handle<> waiter) {
    if (store.splashDone_)
        return false;
    store.splashContinuations_.push_back(waiter);
    return true;
}

WrenfalStore::WrenfalStore(WrenfalPreferences& preferences, WrenfalLibrary library,
                           ConversationServices services, StorePlatform platform, QObject* parent)
    : QObject(parent)
    , language(preferences.savedLanguage().value_or(WrenfalLanguage::zhCN))
    , voiceStateKey(keyConnecting)
    , selectedVoice(preferences.savedVoice().value_or(builtInVoice))
    , selectedMicrophone(preferences.savedMicrophone().value_or(QString()))
    , preferences_(preferences)
    , library_(std::move(library))
    , services_(std::move(services))
    , platform_(std::move(platform)) {
    worker_.setMaxThreadCount(1);
    focus.onChange(this, [this] { closeTranscriptOfOtherConversation(); });
}

WrenfalStore::~WrenfalStore() {
    // Let every task still waiting for the splash run to its end: each sees
    // the store gone and stops.
    life_.reset();
    for (std::coroutine_handle<> waiter : std::exchange(splashContinuations_, {}))
        waiter.resume();
}

float WrenfalStore::currentAudioLevel() const {
    return activeCall_ ? activeCall_->session->currentLevel() : 0.0F;
}

QString WrenfalStore::t(const QString& key, std::optional<WrenfalLanguage> overrideLanguage) const {
    return WrenfalStrings::t(key, overrideLanguage.value_or(language()));
}

std::shared_ptr<const ConversationService> WrenfalStore::makeService() const {
    return services_(preferences_.serverURLString());
}

QFuture<WrenfalStore::LibraryRead> WrenfalStore::readLibrary() {
    return withListing([library = library_, kept = &keptSnapshot_, preferences = &preferences_,
                        checkWritable = !heldBackReviews_.empty()](ListingCache& cache) {
        std::vector<FileReport> skipped;
        const Listed calls = library.listing(cache, &skipped);
        std::vector<std::string> awaiting;
        for (const auto& call : calls)
            if (call->awaitsReview())
                awaiting.push_back(call->conversation);
        std::optional<std::string> name = library.name();
        // Recorded once the library is seen with its owner's name, so that a folder gone later is
        // a fault to report, not a new user to take through onboarding.
        const bool found = library.found();
        if (found && name && !preferences->libraryMade())
            preferences->markLibraryMade();
        const std::uint64_t before = kept->serial();
        TreeSnapshot snapshot = kept->snapshot(std::move(name), calls, false, false, false);
        // What grew is found here, against the snapshot this one replaced; it starts when presented.
        std::optional<TreeGrowth> growth;
        if (!kept->lastKept())
            growth = TreeGrowth::between(kept->takeReplaced(), snapshot, {});
        return LibraryRead{std::move(snapshot),
                           std::move(awaiting),
                           std::move(skipped),
                           !found && preferences->libraryMade(),
                           !checkWritable || library.looksWritable(),
                           kept->serial(),
                           before,
                           std::move(growth)};
    });
}

void WrenfalStore::start() {
    if (hasStarted_)
        return;
    hasStarted_ = true;
    refresh();
}

QCoro::Task<> WrenfalStore::refresh() {
    const Alive alive = this->alive();
    const qint64 generation = ++refreshVersion_;

    serviceAddress.set(preferences_.serverURLString());
    if (const std::shared_ptr<const ConversationService> service = makeService()) {
        const auto status = co_await service->fetchStatus();
        if (alive.expired())
            co_return;
        // A later refresh owns the status once it has begun.
        if (refreshVersion_ == generation) {
            offline_ = !status;
            if (status)
                configured_ = status.value().configured;
        }
    } else {
        offline_ = true;
    }
    if (offline_)
        probeWhileOffline();

    // The first refresh presents what it read before the splash, right after the fade, so that no
    // later refresh finds the tree still absent and fades the splash a second time.
    std::optional<LibraryRead> read;
    if (!tree()) {
        QFuture<LibraryRead> reading = readLibrary();
        read = co_await reading;
        if (alive.expired())
            co_return;
        co_await waitForSplash();
        if (alive.expired())
            co_return;
        if (read->snapshot.name && !read->snapshot.hasGarden()) {
            welcomeFadeIn.set(true);
        } else {
            splashFadingOut.set(true);
            // The sleeper runs in this frame's copy, which outlives the wait even if the store does not.
            const Sleeper sleep = platform_.sleep;
            co_await sleep(splashFadeDuration);
            if (alive.expired())
                co_return;
            splashFadingOut.set(false);
        }
    }

    if (refreshVersion_ != generation || activeCall_)
        co_return;
    if (!read) {
        QFuture<LibraryRead> reading = readLibrary();
        read = co_await reading;
        // Checked again: the store may have moved on while the worker read.
        if (alive.expired() || refreshVersion_ != generation || activeCall_)
            co_return;
    }
    const std::vector<std::string> awaiting = std::move(read->awaitingReview);
    present(std::move(*read));
    if (!offline_ && !libraryMissing_)
        reviewFinishedCalls(awaiting);
}

QCoro::Task<> WrenfalStore::reconnect() {
    const Alive alive = this->alive();
    // Said at once, so that a press that fails again is seen: the offline notice comes back after it.
    noticeKey.set(keyReconnecting);
    // The settings file may have been edited since it was read; reading it is the worker's.
    co_await onWorker([preferences = &preferences_] { preferences->reload(); });
    if (alive.expired())
        co_return;
    Q_EMIT reconnectRequested();
    refresh();
}

QCoro::Task<> WrenfalStore::waitForSplash() {
    co_await SplashWait{*this};
}

void WrenfalStore::markSplashAnimationFinished() {
    if (splashDone_)
        return;
    splashDone_ = true;
    for (std::coroutine_handle<> waiter : std::exchange(splashContinuations_, {}))
        waiter.resume();
}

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
    if (read.missing && !libraryMissing_)
        qCCritical(lcLibrary, "The library folder %s holds no library", library_.folder().c_str());
    libraryMissing_ = read.missing;
    if (read.writable)
        heldBackReviews_.clear();
    // The worker's growth holds when it was found against the snapshot shown; an overtaken read may have
    // left another one shown, and then it is found here.
    const bool same = tree() && read.snapshotSerial == presentedSnapshot_;
    const bool grownFromShown = read.grownFrom == presentedSnapshot_ && (tree() || read.grownFrom == 0);
    presentedSnapshot_ = read.snapshotSerial;
    present(std::move(read.snapshot), same || grownFromShown, same ? std::nullopt : std::move(read.growth));
}

void WrenfalStore::present(TreeSnapshot snapshot, bool growthKnown, std::optional<TreeGrowth> growth) {
    snapshot.configured = configured_;
    snapshot.reviewing = reviewing_;
    snapshot.reviewFailed = reviewFailed_;
    if (!growthKnown)
        growth = TreeGrowth::between(tree(), snapshot, {});
    if (growth) {
        growth->startedAt = TreeGrowth::Clock::now();
        treeGrowth.set(std::move(growth));
    }
    tree.set(std::move(snapshot));

    // A call owns the screen, also while it is being set up.
    if (callOwnsScreen())
        return;

    std::optional<QString> notice;
    if (libraryMissing_)
        notice = keyLibraryMissing;
    else if (offline_)
        notice = tree()->hasGarden() ? keyOfflineWithHistory : keyOfflineEmpty;
    else if (reviewing_)
        notice = keyReviewing;
    else if (reviewFailed_)
        notice = keyReviewInterrupted;
    noticeKey.set(std::move(notice));

    show(focus(), opened());
}

void WrenfalStore::show(std::optional<std::string> conversation, std::optional<std::string> insightID) {
    // A call owns the screen and the buttons, also while it is being set up.
    if (!tree() || callOwnsScreen())
        return;
    const TreeSnapshot& current = *tree();

    if (libraryMissing_) {
        // Like offline: the notice, and the button that looks again; no call, no settings, no onboarding.
        showPreferencesButton.set(false);
        focus.set(std::nullopt);
        opened.set(std::nullopt);
        talkButtonDisabled.set(false);
        showFinishPrevious.set(false);
        talkButtonMode.set(WrenfalTalkButtonMode::reconnect);
        setScreen(WrenfalScreen::garden());
        return;
    }

    if (!current.name) {
        showPreferencesButton.set(false);
        talkButtonMode.set(WrenfalTalkButtonMode::hidden);
        showFinishPrevious.set(false);
        setScreen(preferences_.languageChosen() ? WrenfalScreen::askName() : WrenfalScreen::chooseLanguage());
        return;
    }

    showPreferencesButton.set(true);

    const TimelineCall* call = conversation ? timelineCall(current, *conversation) : nullptr;
    if (call) {
        const InsightEntry* insight = chosenInsight(*call, insightID);
        focus.set(call->conversation);
        opened.set(insight ? std::optional<std::string>(insight->id) : std::nullopt);
    } else {
        focus.set(std::nullopt);
        opened.set(std::nullopt);
    }

    talkButtonDisabled.set(false);
    showFinishPrevious.set(current.paused);

    WrenfalTalkButtonMode mode = WrenfalTalkButtonMode::newStory;
    if (offline_) {
        mode = WrenfalTalkButtonMode::reconnect;
        showFinishPrevious.set(false);
    } else if (current.paused) {
        mode = WrenfalTalkButtonMode::resumeCall;
    } else if (call) {
        mode = WrenfalTalkButtonMode::continueReading;
    }
    talkButtonMode.set(mode);

    if (!current.hasGarden()) {
        setScreen(WrenfalScreen::welcomeHome());
        return;
    }
    setScreen(WrenfalScreen::garden());
    if (call || !highlighted())
        return;
    if (!hasVisibleHighlightedNode(current.nodes, visibleTreeParentID(), *highlighted())) {
        // The highlight cannot be seen: open that conversation to read instead.
        std::optional<std::string> former = highlighted();
        highlighted.set(std::nullopt);
        show(std::move(former), std::nullopt);
    }
}

QCoro::Task<> WrenfalStore::probeWhileOffline() {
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
        if (!offline_ || callOwnsScreen())
            break;
        if (const std::shared_ptr<const ConversationService> service = makeService()) {
            const auto status = co_await service->fetchStatus();
            if (alive.expired())
                co_return;
            if (status && offline_) {
                probing_ = false;
                // Keeps the notice of a kept call only while it is still true.
                refresh();
                co_return;
            }
        }
        wait = std::min(wait * 2, longest);
    }
    probing_ = false;
}

} // namespace wrenfal
