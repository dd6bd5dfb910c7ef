#pragma once

#include "library/library.h"
#include "library/transcript.h"
#include "prefs/language.h"
#include "prefs/preferences.h"
#include "service/conversation_service.h"
#include "state/observable.h"
#include "state/store_platform.h"
#include "state/wrenfal_screen.h"
#include "tree/tree_growth.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <coroutine>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace wrenfal {

// The one observable state of the application. Every screen reads its
// properties and calls its actions; everything runs on the main thread, and
// its tasks suspend only at their waits (service, splash, fade, microphone).
// Its code is one file a concern: store_startup.cpp (making it, start-up and
// refresh), store_calls.cpp (the talk button and the call), store_review.cpp,
// store_navigation.cpp (tree and timeline), store_settings.cpp (settings and
// onboarding), store_conversation_actions.cpp (a transcript, and deleting) and
// store_microphone.cpp (mute and the microphone's choice).
// Each property is one `Property` member (an `Observable`, state/observable.h):
// read it by calling it (`store.screen()`), subscribe with
// `store.screen.onChange(context, ...)`; only the store sets it
// (`screen.set(value)`), and it notifies only when its value changes.
class WrenfalStore : public QObject {
    Q_OBJECT

public:
    // The service's voice until it names its own.
    static inline const QString builtInVoice = QStringLiteral("sorrel");
    static constexpr std::chrono::milliseconds splashFadeDuration{440};

    template <class T> using Property = Observable<T, WrenfalStore>;

    // Reads the saved language and voice once. `preferences` must outlive the
    // store; `services` gives the service at the address of each request.
    WrenfalStore(WrenfalPreferences& preferences, WrenfalLibrary library, ConversationServices services,
                 StorePlatform platform, QObject* parent = nullptr);
    ~WrenfalStore() override;

    // Observable properties.
    Property<WrenfalScreen> screen{WrenfalScreen::splash()};
    Property<bool> splashFadingOut{false};
    Property<WrenfalLanguage> language;
    Property<std::optional<TreeSnapshot>> tree;
    Property<std::optional<std::string>> highlighted;
    Property<std::optional<std::string>> focus;
    Property<std::optional<std::string>> opened;
    Property<std::optional<std::string>> topic;
    Property<std::optional<QString>> noticeKey;
    // The service address the last refresh asked, for the offline notice.
    Property<QString> serviceAddress;
    Property<QString> voiceStateKey;
    Property<WrenfalTalkButtonMode> talkButtonMode{WrenfalTalkButtonMode::hidden};
    Property<bool> talkButtonDisabled{true};
    Property<bool> showFinishPrevious{false};
    Property<bool> showPreferencesButton{false};
    Property<bool> settingsPresented{false};
    Property<QStringList> availableVoices;
    Property<QString> defaultVoice{builtInVoice};
    Property<QString> selectedVoice;
    Property<bool> voicesLoaded{false};
    Property<std::optional<QString>> settingsStatusKey;
    Property<qint64> treeResetNonce{0};
    Property<std::optional<TreeGrowth>> treeGrowth;
    Property<bool> welcomeFadeIn{false};
    // The dialogue of the conversation being read, while its transcript is open.
    Property<std::optional<ConversationTranscript>> transcript;
    // The conversation a review pass is asking the service about now.
    Property<std::optional<std::string>> reviewingConversation;
    // The call's microphone sends nothing; false whenever no call runs.
    Property<bool> microphoneMuted{false};
    // The sound server's capture sources as last listed for settings.
    Property<std::vector<MicrophoneSource>> microphones;
    // The chosen source's name; empty for the system default.
    Property<QString> selectedMicrophone;
    // Set while the chosen source is not there and the default stands in for it.
    Property<std::optional<QString>> microphoneNoticeKey;

    // True while the notice says the service cannot be reached (and not that the folder is missing);
    // it changes only together with `noticeKey`.
    bool serviceUnreachable() const { return offline_ && !libraryMissing_; }

    // The few properties views write directly.
    void setScreen(WrenfalScreen value) { screen.set(value); }
    void setLanguage(WrenfalLanguage value) { language.set(value); }
    void setSettingsPresented(bool presented) { settingsPresented.set(presented); }
    void setSettingsStatusKey(std::optional<QString> key) { settingsStatusKey.set(std::move(key)); }

    // Derived values, computed on each read.
    std::optional<TimelineCall> selectedCall() const;
    std::optional<InsightEntry> selectedInsight() const;
    std::optional<TreeNode> currentTopicNode() const;
    std::string visibleTreeParentID() const;
    bool isOverviewActive() const;
    bool hasActiveCall() const { return activeCall_.has_value(); }
    float currentAudioLevel() const;

    // The text for a string key in `overrideLanguage`, else in `language`.
    QString t(const QString& key, std::optional<WrenfalLanguage> overrideLanguage = std::nullopt) const;

    // Start-up and refresh.
    void start();
    QCoro::Task<> refresh();
    void markSplashAnimationFinished();
    void show(std::optional<std::string> conversation, std::optional<std::string> insightID);

    // The talk button and the call.
    void handlePrimaryTalkButton();
    void finishPreviousCall();
    QCoro::Task<> startCall();
    // Mutes or unmutes the running call's microphone; nothing without a call.
    void setMicrophoneMuted(bool muted);

    // Navigation.
    void openNode(const TreeNode& node);
    void selectTimelinePoint(const TimelineCall& call);
    void showOverview();
    void closeReading();
    void stepInsight(int delta);

    // The conversation being read: its transcript, and deleting it (store_conversation_actions.cpp).
    // Reads the selected conversation's file on the library worker.
    void openTranscript();
    void closeTranscript();
    // Why `conversation` cannot be deleted now (a string key): it is in a call or under review.
    std::optional<QString> deletionBlockedKey(const std::string& conversation) const;
    // Moves the conversation's file to the desktop's trash and updates the garden; false when it stays.
    QCoro::Task<bool> deleteConversation(std::string conversation);

    // Settings.
    void openSettings();
    QCoro::Task<> loadVoices();
    void selectVoice(const QString& voice);
    QCoro::Task<bool> saveSettingsName(QString name);
    void selectSettingsLanguage(WrenfalLanguage chosen);
    // Lists the capture sources (settings open calls it).
    QCoro::Task<> loadMicrophones();
    // Saves the choice for the next call; an empty name is the system default.
    void selectMicrophone(const QString& source);
    // The export file's bytes, for the settings sheet's save dialog, read on the library worker. Shared,
    // so that handing them to the main thread and back copies nothing.
    using ExportBytes = std::shared_ptr<const std::string>;
    QFuture<Result<ExportBytes, LibraryError>> exportData(ExportKind kind);
    // Writes `bytes` to `path` on the library worker, into a temporary file beside it that replaces
    // `path` only once complete; false when it could not, and then `path` is as it was.
    QFuture<bool> writeExport(QString path, ExportBytes bytes);
    // Lets go of export bytes that will not be written, on the worker too: a large export takes the
    // main thread tens of milliseconds to free.
    void discardExport(ExportBytes bytes);

    // Onboarding.
    void selectOnboardingLanguage(WrenfalLanguage chosen);
    QCoro::Task<bool> submitOnboardingName(QString name);
    void advanceIntro();
    void skipIntro();

Q_SIGNALS:
    // "重新连接" was pressed and the preferences were read again, just before the refresh it starts.
    void reconnectRequested();

private:
    // Where the call stands. In every phase but `none` the call owns the screen and the buttons.
    enum class CallPhase {
        none,
        starting,  // from asking for the microphone until the session exists
        live,      // the session runs; the button ends it
        finishing, // ended, closed by the session, or given up, until the session is released
    };
    // The one way the phase changes, with what each phase shows on the talk button.
    void enterCallPhase(CallPhase phase);
    bool callOwnsScreen() const { return callPhase_ != CallPhase::none; }

    struct ActiveCall {
        std::string conversation;
        std::unique_ptr<CallSession> session;
    };

    // Suspends a task until the splash animation has finished.
    struct SplashWait {
        WrenfalStore& store;
        bool await_ready() const noexcept { return store.splashDone_; }
        bool await_suspend(std::coroutine_handle<> waiter);
        void await_resume() const noexcept {}
    };

    // True while the store still exists; tasks check it after every wait.
    using Alive = std::weak_ptr<const int>;
    Alive alive() const { return life_; }

    void bumpTreeResetNonce();

    // What a refresh reads from the library: the snapshot (its three flags are
    // the store's, stamped on when it is presented) and whether a call awaits review.
    struct LibraryRead {
        TreeSnapshot snapshot;
        std::vector<std::string> awaitingReview; // ended, unreviewed conversations, oldest first
        std::vector<FileReport> skipped;         // files and lines left out, logged when the read is shown
        bool missing = false;                    // this device had a library, and its folder holds none now
        bool writable = true; // the calls folder looked writable (checked only while reviews are held back)
        // The snapshot's serial, and what grew since the one of serial `grownFrom`, found on the worker.
        std::uint64_t snapshotSerial = 0;
        std::uint64_t grownFrom = 0;
        std::optional<TreeGrowth> growth;
    };

    std::shared_ptr<const ConversationService> makeService() const;
    // Runs `work` on the library worker; awaiting the future resumes on the main thread.
    template <class Work> QFuture<std::invoke_result_t<Work>> onWorker(Work work);
    // The same, handing `work` the listing cache, which only such jobs ever touch.
    template <class Work> QFuture<std::invoke_result_t<Work, ListingCache&>> withListing(Work work);
    QFuture<LibraryRead> readLibrary();
    QCoro::Task<> update();
    // Writes the profile on the library worker, and records that the device has a library.
    QFuture<Result<void, LibraryError>> saveName(std::string name);
    void present(LibraryRead read);
    // `growthKnown`: `growth` is what grew since the tree shown, found already; otherwise it is found here.
    void present(TreeSnapshot snapshot, bool growthKnown = false,
                 std::optional<TreeGrowth> growth = std::nullopt);
    QCoro::Task<> waitForSplash();
    QCoro::Task<> reconnect();

    void markCallFinishing();
    // Ends the record (when completed) or discards it (when nothing was said); true while a record of
    // the conversation stays in the library.
    QCoro::Task<bool> close(std::string conversation, bool completed);
    // Lets the closed call go, and the navigation that belonged to it.
    void releaseCall();
    // Closes the call's record (see close()), lets the call go and refreshes. Whether a record of the
    // conversation stays; nothing when the store is gone meanwhile, or the library folder is.
    QCoro::Task<std::optional<bool>> closeCall(bool completed);
    QCoro::Task<> finishPrevious();
    QCoro::Task<> handleCallClosed(CallCloseReason reason);
    // The session gave the call up: no "正在结束", and a notice that tells
    // what became of the conversation.
    QCoro::Task<> handleCallGivenUp();
    // While offline: asks for the service's status now and then, one request
    // at a time, and refreshes once it answers.
    QCoro::Task<> probeWhileOffline();
    std::unique_ptr<CallSession> makeSession(std::shared_ptr<const ConversationService> service,
                                             const std::string& conversation, const QString& voice,
                                             const QString& microphone);
    // The source the next call records from: the chosen one while the sound server lists it, else the
    // default, with the notice set.
    QCoro::Task<QString> microphoneForCall();
    // Whether `sources` holds the chosen microphone; sets or clears the notice to match.
    bool noteChosenMicrophone(const std::vector<MicrophoneSource>& sources);

    void reviewFinishedCalls(const std::vector<std::string>& awaiting);
    QCoro::Task<> readTranscript(std::string conversation);
    // A transcript belongs to the conversation being read: it closes when another one is.
    void closeTranscriptOfOtherConversation();
    QCoro::Task<> reviewPass(std::shared_ptr<const ConversationService> service);

    WrenfalPreferences& preferences_;
    WrenfalLibrary library_;
    ConversationServices services_;
    StorePlatform platform_;

    CallPhase callPhase_ = CallPhase::none;
    std::optional<ActiveCall> activeCall_; // the session, from `live` until it is released
    qint64 transcriptVersion_ = 0;         // a read overtaken by a later open or a close is not shown
    bool deleting_ = false;                // one deletion at a time
    bool configured_ = false;
    bool reviewing_ = false;
    bool reviewFailed_ = false;
    bool splashDone_ = false;
    std::vector<std::coroutine_handle<>> splashContinuations_;
    bool offline_ = false;
    // The library folder is gone (an unmounted drive, a moved folder): nothing is written until it is back.
    bool libraryMissing_ = false;
    // Conversations whose review could not be stored: not sent again until the calls folder
    // looks writable again, or the next start.
    std::unordered_set<std::string> heldBackReviews_;
    bool probing_ = false; // probeWhileOffline() is running
    qint64 refreshVersion_ = 0;
    bool hasStarted_ = false;

    std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
    // What the last listing read. No lock: only jobs on worker_ get it (through
    // withListing), and the pool runs them one after another; it is declared
    // before the pool, so it outlives every job.
    ListingCache listingCache_;
    // The snapshot of the last refresh's listing, kept in the same way and only by refresh jobs.
    Garden::Kept keptSnapshot_;
    // The serial of the kept snapshot last presented: a read of the same one grew nothing.
    std::uint64_t presentedSnapshot_ = 0;
    // Library reads and packets run here, one at a time, so that their results
    // come back in the order they were asked for. Its jobs hold copies of the
    // library value and the addresses of the two above, never the store.
    QThreadPool worker_;
};

} // namespace wrenfal
