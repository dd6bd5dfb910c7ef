// The session's threads: its own queue, callbacks from foreign threads, reports
// on the main thread, teardown. A scripted engine and socket stand in for the
// network, so these run anywhere.
#include "library/library.h"
#include "scripted_engine.h"
#include "scripted_socket.h"
#include "service/api.h"
#include "service/wrenfal_api_service.h"
#include "spin_until.h"
#include "test_folder.h"
#include "voice/qt_service_socket.h"
#include "voice/voice_session.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace wrenfal::testing {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

constexpr char conversationId[] = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d";

// Notes the thread each peer connection is made on; `refuse` makes none.
class ThreadNotingEngine final : public rtc::MediaEngine {
public:
    // With refuse set, the script list holds a single empty entry, so the first peer connection
    // asked for comes back null.
    explicit ThreadNotingEngine(bool refuse = false) {
        if (refuse)
            inner_.scripts = {std::nullopt};
        // Keeps a strong reference to the channel's observer, so a test can still call it after
        // the session has let go of it.
        inner_.channelMade = [this](const std::shared_ptr<ScriptedChannel>& channel) {
            std::lock_guard guard(lock_);
            observer_ = channel->first;
        };
    }

    std::shared_ptr<rtc::PeerConnection>
    createPeerConnection(const rtc::PeerConfiguration& configuration,
                         std::shared_ptr<rtc::PeerConnectionObserver> observer) override {
        // The inner engine runs before the lock is taken: channelMade locks the same non-recursive
        // mutex, and a call to it from inside here would deadlock if the lock were already held.
        auto made = inner_.createPeerConnection(configuration, std::move(observer));
        std::lock_guard guard(lock_);
        threadName_ = QThread::currentThread()->objectName();
        if (made)
            peer_ = inner_.peers.back();
        // Set under the same lock as the name and the peer, so a test that reads a count of 1
        // finds those two in place as well.
        count_ = static_cast<int>(inner_.configurations.size());
        return made;
    }

    int count() const {
        std::lock_guard guard(lock_);
        return count_;
    }
    QString threadName() const {
        std::lock_guard guard(lock_);
        return threadName_;
    }
    // Hands out a shared pointer, which lets a test inspect the peer after the session is
    // destroyed.
    std::shared_ptr<ScriptedPeer> peer() const {
        std::lock_guard guard(lock_);
        return peer_;
    }
    // The data channel's observer, once the session made the channel.
    std::shared_ptr<rtc::DataChannelObserver> channelObserver() const {
        std::lock_guard guard(lock_);
        return observer_;
    }

private:
    ScriptedEngine inner_;
    // Guards the fields below it: the session's threads write them while the test thread polls
    // them.
    mutable std::mutex lock_;
    QString threadName_;
    std::shared_ptr<ScriptedPeer> peer_;
    std::shared_ptr<rtc::DataChannelObserver> observer_;
    int count_ = 0;
};

class VoiceSessionThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = WrenfalLibrary(folder.path());
        // A fatal failure in SetUp skips the test body, so no test runs without the saved name and
        // the begun conversation.
        ASSERT_TRUE(library.saveName("Ada"));
        ASSERT_TRUE(library.begin(conversationId, CallFocus::fresh(), std::chrono::system_clock::now()));
    }

    // The session goes first, while the lists, flags and sockets that its callbacks write through
    // this are still there.
    void TearDown() override { session.reset(); }

    // Builds the session without starting it. A handler passed in replaces the default one, and
    // then closes and closedOnMain stay untouched.
    void make(std::shared_ptr<rtc::MediaEngine> engine, std::function<void(CallCloseReason)> onClose = {}) {
        auto api = WrenfalAPI::make(u"http://127.0.0.1:9"_s, network);
        ASSERT_TRUE(api.ok());
        if (!onClose)
            onClose = [this](CallCloseReason reason) {
                closedOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                // Stores true for completed and false for every other reason, so a lost call reads
                // {false} and an ended one {true}.
                closes.push_back(reason == CallCloseReason::completed);
            };
        session = std::make_unique<VoiceSession>(
            CallSessionRequest{
                std::make_shared<const WrenfalAPIService>(api.value()), library, conversationId, u"sorrel"_s,
                [this](const QString& key) {
                    stateOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                    states.push_back(key);
                },
                std::move(onClose)},
            VoiceSessionParts{std::move(engine), [this] {
                                  return sockets.session();
                              }});
    }

    TestFolder folder;
    WrenfalLibrary library{""};
    QNetworkAccessManager network;
    ScriptedSockets sockets; // touched only on the session's queue
    // No lock here: the test reads these on the main thread, the same thread the reports are
    // expected on.
    QStringList states;
    std::vector<bool> closes;
    bool stateOnMain = false;
    bool closedOnMain = false;
    // Declared last so that it is destroyed first, before the members its callbacks refer to.
    std::unique_ptr<VoiceSession> session;
};

TEST_F(VoiceSessionThreadTest, WorksOnItsNamedQueueAndReportsOnTheMainThread) {
    const auto engine = std::make_shared<ThreadNotingEngine>();
    make(engine);
    session->start();
    ASSERT_TRUE(spinUntil([&] { return engine->channelObserver() != nullptr; }, 5s));
    EXPECT_EQ(engine->threadName(), u"org.wrenfal.Wrenfal.voice"_s);

    // The engine calls back from threads of its own.
    const auto observer = engine->channelObserver();
    // The join means the observer call has returned before the wait begins; what is left to wait
    // for is the report reaching the main thread.
    std::thread([observer] { observer->dataChannelStateChanged(rtc::DataChannelState::open); }).join();
    ASSERT_TRUE(spinUntil([&] { return !states.isEmpty(); }, 5s));
    // Comparing the whole list also shows that no other state was reported before this one.
    EXPECT_EQ(states, QStringList{u"交谈中"_s});
    EXPECT_TRUE(stateOnMain);

    std::thread([observer] { observer->dataChannelMessage(R"({"type":"session.closed"})", false); }).join();
    ASSERT_TRUE(spinUntil([&] { return !closes.empty(); }, 5s));
    // Not ending: a loss without a live id.
    EXPECT_EQ(closes, std::vector<bool>{false});
    EXPECT_TRUE(closedOnMain);
    // The condition never holds, so this waits the full 200 ms and gives a second close report
    // time to turn up.
    spinUntil([] { return false; }, 200ms);
    EXPECT_EQ(closes.size(), 1u);
}

TEST_F(VoiceSessionThreadTest, EndReportsCompletedOnceOnTheMainThread) {
    const auto engine = std::make_shared<ThreadNotingEngine>();
    make(engine);
    session->start();
    // Waits for the peer connection only, so end may arrive before the data channel exists.
    ASSERT_TRUE(spinUntil([&] { return engine->count() == 1; }, 5s));
    session->end();
    // The repeated call must add nothing: a second report would make closes {true, true}.
    session->end();
    ASSERT_TRUE(spinUntil([&] { return !closes.empty(); }, 5s));
    spinUntil([] { return false; }, 200ms);
    EXPECT_EQ(closes, std::vector<bool>{true});
    EXPECT_TRUE(closedOnMain);
    EXPECT_EQ(session->currentLevel(), 0.0);
}

TEST_F(VoiceSessionThreadTest, DestroyedMidCallStopsTheCallAndReportsNothing) {
    const auto engine = std::make_shared<ThreadNotingEngine>();
    make(engine);
    session->start();
    ASSERT_TRUE(spinUntil([&] { return engine->channelObserver() != nullptr; }, 5s));
    // Taken before the reset, because the late callback below needs an observer that outlives the
    // session.
    const auto observer = engine->channelObserver();
    session.reset();
    // A late callback from the engine finds nothing to act on.
    std::thread([observer] { observer->dataChannelStateChanged(rtc::DataChannelState::closed); }).join();
    spinUntil([] { return false; }, 300ms);
    EXPECT_TRUE(closes.empty());
    EXPECT_TRUE(states.isEmpty());
    EXPECT_TRUE(engine->peer()->closed);
    EXPECT_FALSE(engine->peer()->observed());
    // Read only after the reset, since the sockets belong to the session's queue while the session
    // lives.
    EXPECT_EQ(sockets.sessionsAlive, 0);
}

TEST_F(VoiceSessionThreadTest, MayBeDestroyedByItsOwnCloseHandler) {
    bool closed = false;
    // The refused peer connection is what makes the session close by itself with connectionLost.
    make(std::make_shared<ThreadNotingEngine>(true), [&](CallCloseReason reason) {
        EXPECT_EQ(reason, CallCloseReason::connectionLost);
        // Destroys the session from inside its own callback. The handler still writes to its
        // capture afterwards, so the session must keep the function alive until it returns; the
        // flag is set last, so the wait ends only after the destructor has finished.
        session.reset();
        closed = true;
    });
    session->start();
    ASSERT_TRUE(spinUntil([&] { return closed; }, 5s));
    EXPECT_EQ(session, nullptr);
}

TEST(QtServiceSocket, OpeningFailsWhenTheRequestTimesOut_WithShortTimeout) {
    // A server that takes the connection and never answers the upgrade.
    QTcpServer silent;
    // No port is given, so the system picks a free one and the request reads it back from
    // serverPort.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QNetworkRequest request(QUrl(u"ws://127.0.0.1:%1/call"_s.arg(silent.serverPort())));
    request.setTransferTimeout(300);
    bool failed = false;
    QtSocketSession sockets;
    // Taken before the opening, so the lower bound of 300 ms below tells a real timeout from an
    // immediate failure such as a refused connection.
    const auto opened = std::chrono::steady_clock::now();
    // The named result keeps the socket alive through the wait; declared after failed, it is
    // destroyed before the flag its callback writes.
    const auto socket = sockets.open(request, 1024, {{}, {}, [&failed] { failed = true; }, {}});
    ASSERT_TRUE(spinUntil([&failed] { return failed; }, 5s)) << "the opening waits for ever";
    EXPECT_GE(std::chrono::steady_clock::now() - opened, 300ms);
    EXPECT_TRUE(silent.hasPendingConnections())
        << "the connection was made; only its upgrade went unanswered";
}

} // namespace
} // namespace wrenfal::testing
