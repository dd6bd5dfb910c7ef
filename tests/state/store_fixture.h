#pragma once

#include "log_capture.h"
#include "spin_until.h"
#include "state/wrenfal_store.h"
#include "test_service.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <coroutine>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wrenfal::testing {

// Lets queued events and finished network replies through.
void settle();

// A suspended task that a test resumes by hand.
class Gate {
public:
    struct Wait {
        Gate& gate;
        bool await_ready() const noexcept { return gate.open_; }
        void await_suspend(std::coroutine_handle<> waiter) { gate.waiters_.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    Wait wait() { return Wait{*this}; }
    int waiting() const { return static_cast<int>(waiters_.size()); }
    void releaseAll();

private:
    bool open_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
};

// The fade sleep, with a manual clock: records each duration and returns at
// once, or holds every sleeper until released when `manual` is set.
struct ScriptedSleeper {
    bool manual = false;
    std::vector<std::chrono::milliseconds> requests;
    Gate gate;
    Sleeper sleeper();
};

// The waits between offline probes: each is held until the test lets it pass.
struct HeldSleeps {
    std::vector<std::chrono::milliseconds> requests;
    std::vector<std::coroutine_handle<>> waiting;
    Sleeper sleeper();
    // Ends the waits held now; later ones are held again.
    void pass();
};

// The microphone: answers at once, or holds every request until released.
struct ScriptedMicrophone {
    MicrophoneAccess answer = MicrophoneAccess::granted;
    bool manual = false;
    int requests = 0;
    Gate gate;
    MicrophonePermission permission();
    // The sound server's capture sources, as listed.
    std::vector<MicrophoneSource> sources;
    int listings = 0;
    MicrophoneSources lister();
};

// A call session driven by the test.
struct ScriptedCall {
    CallSessionRequest request;
    int starts = 0;
    int ends = 0;
    float level = 0;
    std::vector<bool> mutes = {}; // every setMuted, in order
    bool released = false;        // the store has let go of the session

    void close(bool completed) {
        close(completed ? CallCloseReason::completed : CallCloseReason::connectionLost);
    }
    void close(CallCloseReason reason) { request.onClose(reason); }
    void state(const QString& key) { request.onState(key); }
};

struct ScriptedCalls {
    std::vector<std::shared_ptr<ScriptedCall>> made;
    CallSessionFactory factory();
    ScriptedCall& last() { return *made.back(); }
};

// A store over a real library in a temporary folder, real preferences in an
// INI file and a real HTTP service on 127.0.0.1, with scripted microphone,
// sleeper and call sessions.
class StoreTest : public ::testing::Test {
protected:
    StoreTest();
    ~StoreTest() override;

    std::filesystem::path folder() const;
    WrenfalLibrary library() const { return WrenfalLibrary(folder()); }
    // Scripted microphone, sleeper and calls unless a test wants real ones.
    virtual StorePlatform platform();
    WrenfalStore& makeStore();
    WrenfalStore& store() { return *store_; }
    // start(), the splash ends, and the first refresh has presented.
    WrenfalStore& startedStore();
    // Runs a refresh to its end.
    void refresh();
    // The store has presented and no review pass runs.
    void waitUntilIdle();

    // A stored conversation: opened at minute `minute` of a fixed day, with
    // `turns` turns, ended or not, with or without a review holding one
    // insight on the tree.
    std::string addCall(int minute, int turns, bool ended, bool reviewed);
    void saveName(const std::string& name = "Ada");
    // A device that never had a library: no folder, and nothing in the preferences saying otherwise.
    void forgetLibrary();

    QTemporaryDir dir_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<WrenfalPreferences> preferences_;
    QNetworkAccessManager network_;
    TestService service_;
    ScriptedSleeper sleeper_;
    HeldSleeps probes_;
    ScriptedMicrophone microphone_;
    ScriptedCalls calls_;
    std::unique_ptr<WrenfalStore> store_;
};

} // namespace wrenfal::testing
