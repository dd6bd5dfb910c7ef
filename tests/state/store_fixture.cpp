/*
 * Implements the scripted devices and the fixture that surround a real store in the tests. Each
 * factory hands the store a function that captures its script object, so a test can watch requests
 * and release waits while the store runs. Suspended tasks are kept as coroutine handles and
 * resumed in place. The fixture wires these scripts to temporary settings, a library folder and a
 * local service.
 */
#include "store_fixture.h"

#include "library/timestamp.h"
#include "service/wrenfal_api_service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkReply>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace wrenfal::testing {

using namespace Qt::StringLiterals;

// Handling one event may queue another, hence several rounds. Each ends when nothing is pending or
// after about 10 ms, so idle rounds cost almost nothing.
void settle() {
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void Gate::releaseAll() {
    // Opened before anyone is resumed, so a task that waits on the gate again runs on. The
    // exchange empties the list first, so no handle can be resumed twice.
    open_ = true;
    for (std::coroutine_handle<> waiter : std::exchange(waiters_, {}))
        waiter.resume();
}

Sleeper ScriptedSleeper::sleeper() {
    return [this](std::chrono::milliseconds duration) -> QCoro::Task<> {
        requests.push_back(duration);
        if (manual)
            co_await gate.wait();
    };
}

Sleeper HeldSleeps::sleeper() {
    struct Held {
        HeldSleeps& sleeps;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { sleeps.waiting.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    return [this](std::chrono::milliseconds duration) -> QCoro::Task<> {
        requests.push_back(duration);
        co_await Held{*this};
    };
}

// Unlike a Gate, nothing stays open. The list is swapped for an empty one first, so a resumed
// probe that sleeps again joins the new list and is held until the next call instead of changing
// the list being walked.
void HeldSleeps::pass() {
    for (std::coroutine_handle<> waiter : std::exchange(waiting, {}))
        waiter.resume();
}

MicrophonePermission ScriptedMicrophone::permission() {
    return [this]() -> QCoro::Task<MicrophoneAccess> {
        ++requests;
        if (manual)
            co_await gate.wait();
        co_return answer;
    };
}

MicrophoneSources ScriptedMicrophone::lister() {
    return [this]() -> QCoro::Task<std::vector<MicrophoneSource>> {
        ++listings;
        co_return std::vector<MicrophoneSource>(sources); // a copy: QCoro moves from what it is given
    };
}

namespace {

// Passes the store's calls on to a script shared with the test. The shared ownership lets the test
// still read the counts and `released` after the session has been destroyed.
class ScriptedSession : public CallSession {
public:
    explicit ScriptedSession(std::shared_ptr<ScriptedCall> script)
        : script_(std::move(script)) {}
    ~ScriptedSession() override { script_->released = true; }

    void start() override { ++script_->starts; }
    void end() override { ++script_->ends; }
    void setMuted(bool muted) override { script_->mutes.push_back(muted); }
    float currentLevel() const override { return script_->level; }

private:
    std::shared_ptr<ScriptedCall> script_;
};

} // namespace

CallSessionFactory ScriptedCalls::factory() {
    return [this](CallSessionRequest request) -> std::unique_ptr<CallSession> {
        auto script = std::make_shared<ScriptedCall>(ScriptedCall{std::move(request)});
        made.push_back(script);
        return std::make_unique<ScriptedSession>(script);
    };
}

StoreTest::StoreTest() {
    settings_ = std::make_unique<QSettings>(dir_.filePath(u"settings.ini"_s), QSettings::IniFormat);
    settings_->setValue(u"wrenfal.serverURL"_s, service_.baseURL());
    preferences_ = std::make_unique<WrenfalPreferences>(*settings_);
}

StoreTest::~StoreTest() {
    // Tasks still waiting for a reply would never end once the manager is gone.
    spinUntil([&] { return network_.findChildren<QNetworkReply*>().isEmpty(); });
    store_.reset();
    // Held probes of the store that is gone see it gone and end.
    probes_.pass();
    settle();
}

std::filesystem::path StoreTest::folder() const {
    return std::filesystem::path(dir_.path().toStdString()) / "Wrenfal";
}

StorePlatform StoreTest::platform() {
    return StorePlatform{calls_.factory(),  microphone_.permission(), sleeper_.sleeper(), {},
                         probes_.sleeper(), microphone_.lister()};
}

WrenfalStore& StoreTest::makeStore() {
    // The new store is built before the old one is destroyed, and references to the old one end
    // here. Stored data survives, since folder and settings are shared.
    store_ =
        std::make_unique<WrenfalStore>(*preferences_, library(), wrenfalAPIServices(network_), platform());
    return *store_;
}

WrenfalStore& StoreTest::startedStore() {
    WrenfalStore& store = makeStore();
    store.markSplashAnimationFinished();
    store.start();
    EXPECT_TRUE(spinUntil([&] { return store.tree().has_value(); }));
    waitUntilIdle();
    return store;
}

void StoreTest::refresh() {
    QCoro::waitFor(store_->refresh());
}

void StoreTest::waitUntilIdle() {
    EXPECT_TRUE(spinUntil([&] { return store_->tree() && !store_->tree()->reviewing; }));
}

std::string StoreTest::addCall(int minute, int turns, bool ended, bool reviewed) {
    char id[40];
    std::snprintf(id, sizeof id, "call-%04d", minute);
    // Minute 10 gives the id "call-0010" and an opening time of 00:10 UTC. The end follows 30 s
    // after the opening and the review 40 s after it. Two calls for the same minute would share an
    // id.
    const auto opened = std::chrono::sys_days(std::chrono::year(2024) / 3 / 1) + std::chrono::minutes(minute);
    const WrenfalLibrary library = this->library();
    EXPECT_TRUE(library.begin(id, CallFocus::fresh(), opened).ok());
    // Turns alternate, the user first, one second apart and half a second long: turn 1 is the
    // assistant's, from 1.0 to 1.5.
    for (int turn = 0; turn < turns; ++turn) {
        EXPECT_TRUE(
            library
                .append(CallTurn{"live", turn % 2 ? "assistant" : "user", "words", turn * 1.0, turn + 0.5},
                        id)
                .ok());
    }
    if (ended) {
        EXPECT_TRUE(library.end(id, opened + std::chrono::seconds(30)).ok());
    }
    if (reviewed) {
        CallReview review;
        review.at = isoTimestamp(opened + std::chrono::seconds(40));
        review.insights.push_back(
            InsightEntry{std::string(id) + "-insight", "A thought", "Said.", std::vector<std::string>{}});
        EXPECT_TRUE(library.append(review, id).ok());
    }
    return id;
}

void StoreTest::forgetLibrary() {
    std::filesystem::remove_all(folder());
    settings_->remove(u"wrenfal.libraryMade"_s);
}

void StoreTest::saveName(const std::string& name) {
    EXPECT_TRUE(library().saveName(name).ok());
}

} // namespace wrenfal::testing
