// The service socket over a loopback limited to a slow uplink's rate (tests/net/shaped-loopback.sh, in a
// network namespace of the test's own): a send that takes longer than the request's transfer time-out
// still arrives while it keeps moving, and one that stops moving fails after that time-out.
#include "spin_until.h"
#include "voice/qt_service_socket.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace wrenfal::testing {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

constexpr int transferTimeoutMs = 1000;

struct Seen {
    int progress = 0;
    bool failed = false;
};

std::unique_ptr<ServiceSocket> openSocket(QtSocketSession& session, quint16 port, Seen& seen) {
    QNetworkRequest request(QUrl(u"ws://127.0.0.1:"_s + QString::number(port) + u"/call"_s));
    request.setTransferTimeout(transferTimeoutMs);
    return session.open(request, 1 << 20,
                        {[](std::string) {}, [](std::string) {}, [&seen] { seen.failed = true; },
                         [&seen] {
                             ++seen.progress;
                         }});
}

// Cancels the socket and runs the event loop past the socket's grace for its close frame, so that the
// Qt socket it leaves behind is gone before the test ends.
void cancelAndLetGo(ServiceSocket& socket) {
    socket.cancel();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1200)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class SlowUplinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("WRENFAL_SHAPED_LOOPBACK") == nullptr)
            GTEST_SKIP() << "needs a shaped loopback: run through tests/net/shaped-loopback.sh";
    }
    QtSocketSession session;
    Seen seen;
};

TEST_F(SlowUplinkTest, OpeningLongerThanTheTimeoutArrivesWholeWhileItKeepsMoving) {
    QWebSocketServer server(u"service"_s, QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    qsizetype received = -1;
    QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&] {
        QWebSocket* peer = server.nextPendingConnection();
        peer->setParent(&server); // goes with the server
        QObject::connect(peer, &QWebSocket::binaryMessageReceived, peer,
                         [&received](const QByteArray& message) { received = message.size(); });
    });
    // At 1 Mbit/s about 2.6 s, well past the time-out.
    const std::string opening(320 * 1024, 'x');
    QElapsedTimer clock;
    clock.start();
    const auto socket = openSocket(session, server.serverPort(), seen);
    socket->sendBinary(opening);
    ASSERT_TRUE(spinUntil([&] { return received >= 0 || seen.failed; }, 10s));
    EXPECT_FALSE(seen.failed);
    EXPECT_EQ(received, qsizetype(opening.size()));
    EXPECT_GT(clock.elapsed(), transferTimeoutMs) << "the loopback is not shaped";
    EXPECT_GT(seen.progress, 10);
    cancelAndLetGo(*socket);
}

TEST_F(SlowUplinkTest, OpeningThatStopsMovingFailsAfterTheTimeout) {
    // Takes the socket's handshake, then reads nothing more.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket* peer = nullptr;
    QByteArray handshake;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [&] {
            if (handshake.endsWith("\r\n\r\n"))
                return;
            handshake += peer->readAll();
            if (!handshake.endsWith("\r\n\r\n"))
                return;
            const qsizetype at = handshake.indexOf("Sec-WebSocket-Key: ") + 19;
            const QByteArray key = handshake.mid(at, handshake.indexOf("\r\n", at) - at);
            const QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                               QCryptographicHash::Sha1)
                                          .toBase64();
            peer->setReadBufferSize(1);
            peer->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: " +
                        accept + "\r\n\r\n");
        });
    });
    const auto socket = openSocket(session, server.serverPort(), seen);
    socket->sendBinary(std::string(4 << 20, 'x'));
    ASSERT_TRUE(spinUntil([&] { return seen.failed; }, 20s));
    EXPECT_TRUE(handshake.endsWith("\r\n\r\n"));
    EXPECT_GT(seen.progress, 0);
    cancelAndLetGo(*socket);
}

} // namespace
} // namespace wrenfal::testing
