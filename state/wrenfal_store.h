#pragma once

#include "library/library.h"
#include "prefs/language.h"
#include "prefs/preferences.h"
#include "service/api.h"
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

class QNetworkAccessManager;

namespace wrenfal {

// The one observable state of the application. Every screen reads its
// properties and calls its actions; everything runs on the main thread, and
// its tasks suspend only at their waits (service, splash, fade, microphone).
// Each property notifies only when its value changes.
class WrenfalStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(wrenfal::WrenfalScreen screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(bool splashFadingOut READ splashFadingOut NOTIFY splashFadingOutChanged)
    Q_PROPERTY(wrenfal::WrenfalLanguage language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(std::optional<wrenfal::TreeSnapshot> tree READ tree NOTIFY treeChanged)
    Q_PROPERTY(std::optional<std::string> highlighted READ highlighted NOTIFY highlightedChanged)
    Q_PROPERTY(std::optional<std::string> focus READ focus NOTIFY focusChanged)
    Q_PROPERTY(std::optional<std::string> opened READ opened NOTIFY openedChanged)
    Q_PROPERTY(std::optional<std::string> topic READ topic NOTIFY topicChanged)
    Q_PROPERTY(std::optional<QString> noticeKey READ noticeKey NOTIFY noticeKeyChanged)
    Q_PROPERTY(QString voiceStateKey READ voiceStateKey NOTIFY voiceStateKeyChanged)
    Q_PROPERTY(wrenfal::WrenfalTalkButtonMode talkButtonMode READ talkButtonMode NOTIFY talkButtonModeChanged)
    Q_PROPERTY(bool talkButtonDisabled READ talkButtonDisabled NOTIFY talkButtonDisabledChanged)
    Q_PROPERTY(bool showFinishPrevious READ showFinishPrevious NOTIFY showFinishPreviousChanged)
    Q_PROPERTY(bool showPreferencesButton READ showPreferencesButton NOTIFY showPreferencesButtonChanged)
    Q_PROPERTY(bool settingsPresented READ settingsPresented WRITE setSettingsPresented NOTIFY
                   settingsPresentedChanged)
    Q_PROPERTY(QStringList availableVoices READ availableVoices NOTIFY availableVoicesChanged)
    Q_PROPERTY(QString defaultVoice READ defaultVoice NOTIFY defaultVoiceChanged)
    Q_PROPERTY(QString selectedVoice READ selectedVoice NOTIFY selectedVoiceChanged)
    Q_PROPERTY(bool voicesLoaded READ voicesLoaded NOTIFY voicesLoadedChanged)
    Q_PROPERTY(std::optional<QString> settingsStatusKey READ settingsStatusKey WRITE setSettingsStatusKey
                   NOTIFY settingsStatusKeyChanged)
    Q_PROPERTY(qint64 treeResetNonce READ treeResetNonce NOTIFY treeResetNonceChanged)
    Q_PROPERTY(std::optional<wrenfal::TreeGrowth> treeGrowth READ treeGrowth NOTIFY treeGrowthChanged)
    Q_PROPERTY(bool welcomeFadeIn READ welcomeFadeIn NOTIFY welcomeFadeInChanged)
    Q_PROPERTY(bool microphoneMuted READ microphoneMuted NOTIFY microphoneMutedChanged)
    Q_PROPERTY(std::vector<wrenfal::MicrophoneSource> microphones READ microphones NOTIFY microphonesChanged)
    Q_PROPERTY(QString selectedMicrophone READ selectedMicrophone NOTIFY selectedMicrophoneChanged)
    Q_PROPERTY(
        std::optional<QString> microphoneNoticeKey READ microphoneNoticeKey NOTIFY microphoneNoticeKeyChanged)

public:
    // The service's voice until it names its own.
    static inline const QString builtInVoice = QStringLiteral("sorrel");
    static constexpr std::chrono::milliseconds splashFadeDuration{440};

    // Reads the saved language and voice once. `preferences` and `network`
    // must outlive the store.
    WrenfalStore(WrenfalPreferences& preferences, WrenfalLibrary library, QNetworkAccessManager& network,
                 StorePlatform platform, QObject* parent = nullptr);
    ~WrenfalStore() override;

    // Observable properties.
    const WrenfalScreen& screen() const { return screen_; }
    bool splashFadingOut() const { return splashFadingOut_; }
    WrenfalLanguage language() const { return language_; }
    const std::optional<TreeSnapshot>& tree() const { return tree_; }
    const std::optional<std::string>& highlighted() const { return highlighted_; }
    const std::optional<std::string>& focus() const { return focus_; }
    const std::optional<std::string>& opened() const { return opened_; }
    const std::optional<std::string>& topic() const { return topic_; }
    const std::optional<QString>& noticeKey() const { return noticeKey_; }
    // The service address the last refresh asked, for the offline notice.
    const QString& serviceAddress() const { return serviceAddress_; }
    // True while the notice says the service cannot be reached (and not that the folder is missing);
    // it changes only together with `noticeKey`.
    bool serviceUnreachable() const { return offline_ && !libraryMissing_; }
    const QString& voiceStateKey() const { return voiceStateKey_; }
    WrenfalTalkButtonMode talkButtonMode() const { return talkButtonMode_; }
    bool talkButtonDisabled() const { return talkButtonDisabled_; }
    bool showFinishPrevious() const { return showFinishPrevious_; }
    bool showPreferencesButton() const { return showPreferencesButton_; }
    bool settingsPresented() const { return settingsPresented_; }
    const QStringList& availableVoices() const { return availableVoices_; }
    const QString& defaultVoice() const { return defaultVoice_; }
    const QString& selectedVoice() const { return selectedVoice_; }
    bool voicesLoaded() const { return voicesLoaded_; }
    const std::optional<QString>& settingsStatusKey() const { return settingsStatusKey_; }
    qint64 treeResetNonce() const { return treeResetNonce_; }
    const std::optional<TreeGrowth>& treeGrowth() const { return treeGrowth_; }
    bool welcomeFadeIn() const { return welcomeFadeIn_; }
    // The call's microphone sends nothing; false whenever no call runs.
    bool microphoneMuted() const { return microphoneMuted_; }
    // The sound server's capture sources as last listed for settings.
    const std::vector<MicrophoneSource>& microphones() const { return microphones_; }
    // The chosen source's name; empty for the system default.
    const QString& selectedMicrophone() const { return selectedMicrophone_; }
    // Set while the chosen source is not there and the default stands in for it.
    const std::optional<QString>& microphoneNoticeKey() const { return microphoneNoticeKey_; }

    // The few properties views write directly.
    void setScreen(WrenfalScreen screen);
    void setLanguage(WrenfalLanguage language);
    void setSettingsPresented(bool presented);
    void setSettingsStatusKey(std::optional<QString> key);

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

    // Settings.
    void openSettings();
    QCoro::Task<> loadVoices();
    void selectVoice(const QString& voice);
    QCoro::Task<bool> saveSettingsName(QString name);
    void selectSettingsLanguage(WrenfalLanguage language);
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
    void selectOnboardingLanguage(WrenfalLanguage language);
    QCoro::Task<bool> submitOnboardingName(QString name);
    void advanceIntro();
    void skipIntro();

Q_SIGNALS:
    void screenChanged();
    void splashFadingOutChanged();
    void languageChanged();
    void treeChanged();
    void highlightedChanged();
    void focusChanged();
    void openedChanged();
    void topicChanged();
    void noticeKeyChanged();
    void serviceAddressChanged();
    // "重新连接" was pressed and the preferences were read again, just before the refresh it starts.
    void reconnectRequested();
    void voiceStateKeyChanged();
    void talkButtonModeChanged();
    void talkButtonDisabledChanged();
    void showFinishPreviousChanged();
    void showPreferencesButtonChanged();
    void settingsPresentedChanged();
    void availableVoicesChanged();
    void defaultVoiceChanged();
    void selectedVoiceChanged();
    void voicesLoadedChanged();
    void settingsStatusKeyChanged();
    void treeResetNonceChanged();
    void treeGrowthChanged();
    void welcomeFadeInChanged();
    void microphoneMutedChanged();
    void microphonesChanged();
    void selectedMicrophoneChanged();
    void microphoneNoticeKeyChanged();

private:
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

    // The one way properties change: store, and notify only on a new value.
    template <class T, class U> void assign(T& field, U&& value, void (WrenfalStore::*changed)()) {
        if (field == value)
            return;
        field = std::forward<U>(value);
        Q_EMIT(this->*changed)();
    }
    void setActiveCall(std::optional<ActiveCall> call);
    void bumpTreeResetNonce();

    // What a refresh reads from the library: the snapshot (its three flags are
    // the store's, stamped on when it is presented) and whether a call awaits review.
    struct LibraryRead {
        TreeSnapshot snapshot;
        std::vector<std::string> awaitingReview; // ended, unreviewed conversations, oldest first
        std::vector<FileReport> skipped;         // files and lines left out, logged when the read is shown
        bool missing = false;                    // this device had a library, and its folder holds none now
        bool writable = true; // the calls folder looked writable (checked only while reviews are held back)
    };

    std::optional<WrenfalAPI> makeAPI() const;
    // Runs `work` on the library worker; awaiting the future resumes on the main thread.
    template <class Work> QFuture<std::invoke_result_t<Work>> onWorker(Work work);
    // The same, handing `work` the listing cache, which only such jobs ever touch.
    template <class Work> QFuture<std::invoke_result_t<Work, ListingCache&>> withListing(Work work);
    QFuture<LibraryRead> readLibrary();
    QCoro::Task<> update();
    // Writes the profile on the library worker, and records that the device has a library.
    QFuture<Result<void, LibraryError>> saveName(std::string name);
    void present(LibraryRead read);
    void present(TreeSnapshot snapshot);
    QCoro::Task<> waitForSplash();
    QCoro::Task<> reconnect();

    void markCallFinishing();
    // Ends the record (when completed) or discards it (when nothing was said); true while a record of
    // the conversation stays in the library.
    QCoro::Task<bool> close(std::string conversation, bool completed);
    // Lets the closed call go, and the navigation that belonged to it.
    void releaseCall();
    QCoro::Task<> finishPrevious();
    QCoro::Task<> handleCallClosed(CallCloseReason reason);
    // The session gave the call up: no "正在结束", and a notice that tells
    // what became of the conversation.
    QCoro::Task<> handleCallGivenUp();
    // While offline: asks for the service's status now and then, one request
    // at a time, and refreshes once it answers.
    QCoro::Task<> probeWhileOffline();
    std::unique_ptr<CallSession> makeSession(const WrenfalAPI& api, const std::string& conversation,
                                             const QString& voice, const QString& microphone);
    // The source the next call records from: the chosen one while the sound server lists it, else the
    // default, with the notice set.
    QCoro::Task<QString> microphoneForCall();
    // Whether `sources` holds the chosen microphone; sets or clears the notice to match.
    bool noteChosenMicrophone(const std::vector<MicrophoneSource>& sources);

    void reviewFinishedCalls(const std::vector<std::string>& awaiting);
    QCoro::Task<> reviewPass(WrenfalAPI api);

    WrenfalPreferences& preferences_;
    WrenfalLibrary library_;
    QNetworkAccessManager& network_;
    StorePlatform platform_;

    WrenfalScreen screen_ = WrenfalScreen::splash();
    bool splashFadingOut_ = false;
    WrenfalLanguage language_ = WrenfalLanguage::zhCN;
    std::optional<TreeSnapshot> tree_;
    std::optional<std::string> highlighted_;
    std::optional<std::string> focus_;
    std::optional<std::string> opened_;
    std::optional<std::string> topic_;
    std::optional<QString> noticeKey_;
    QString serviceAddress_;
    QString voiceStateKey_;
    WrenfalTalkButtonMode talkButtonMode_ = WrenfalTalkButtonMode::hidden;
    bool talkButtonDisabled_ = true;
    bool showFinishPrevious_ = false;
    bool showPreferencesButton_ = false;
    bool settingsPresented_ = false;
    QStringList availableVoices_;
    QString defaultVoice_ = builtInVoice;
    QString selectedVoice_ = builtInVoice;
    bool voicesLoaded_ = false;
    std::optional<QString> settingsStatusKey_;
    qint64 treeResetNonce_ = 0;
    std::optional<TreeGrowth> treeGrowth_;
    bool welcomeFadeIn_ = false;
    bool microphoneMuted_ = false;
    std::vector<MicrophoneSource> microphones_;
    QString selectedMicrophone_ = preferences_.savedMicrophone().value_or(QString());
    std::optional<QString> microphoneNoticeKey_;

    std::optional<ActiveCall> activeCall_;
    bool startingCall_ = false; // from asking for the microphone until the session exists
    bool configured_ = false;
    bool reviewing_ = false;
    bool reviewFailed_ = false;
    bool callFinished_ = false;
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
    // Library reads and packets run here, one at a time, so that their results
    // come back in the order they were asked for. Its jobs hold copies of the
    // library value and the addresses of the two above, never the store.
    QThreadPool worker_;
};

} // namespace wrenfal
