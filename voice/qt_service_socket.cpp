/*
 * Wraps a QWebSocket as a message socket that holds sends back until it is connected, reports
 * failure once and notices a connection that has stopped moving. The owner's callbacks hang on
 * receiver_, a helper object whose deletion cuts them all off together. Sends are written directly
 * once connected; earlier ones wait in pending_, which flush writes in order. Errors, disconnects
 * and stalls all end in fail, while cancel ends the socket without reporting anything.
 */
#include "qt_service_socket.h"

#include <QPointer>
#include <QTimer>
#include <QWebSocket>
#include <utility>
#include <vector>

namespace wrenfal {
namespace {

constexpr std::chrono::milliseconds closeGrace{1000};

class QtServiceSocket final : public ServiceSocket {
public:
    QtServiceSocket(const QNetworkRequest& request, std::size_t maxMessageSize, Events events)
        : socket_(new QWebSocket())
        , receiver_(new QObject())
        , events_(std::move(events)) {
        const auto limit = static_cast<quint64>(maxMessageSize);
        // Both limits are needed because a message may arrive in one frame or be split over
        // several.
        socket_->setMaxAllowedIncomingMessageSize(limit);
        socket_->setMaxAllowedIncomingFrameSize(limit);
        QObject::connect(socket_, &QWebSocket::connected, receiver_, [this] { flush(); });
        QObject::connect(socket_, &QWebSocket::textMessageReceived, receiver_, [this](const QString& text) {
            if (events_.text)
                events_.text(text.toStdString());
        });
        QObject::connect(socket_, &QWebSocket::binaryMessageReceived, receiver_,
                         [this](const QByteArray& data) {
                             if (events_.binary)
                                 events_.binary(data.toStdString());
                         });
        // One lost connection can raise both this signal and the error below; fail ignores the
        // second.
        QObject::connect(socket_, &QWebSocket::disconnected, receiver_, [this] { fail(); });
        QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), receiver_,
                         [this](QAbstractSocket::SocketError) { fail(); });
        QObject::connect(socket_, &QWebSocket::bytesWritten, receiver_, [this] {
            // Bytes going out count as progress, so the wait starts again from zero.
            if (stall_)
                stall_->start();
            if (events_.progress)
                events_.progress();
        });
        // QWebSocket never times out: the request's time-out is applied here, as time without
        // progress while the handshake or a send is unfinished, so a slow uplink that still moves
        // is not taken for a dead one.
        if (const int timeout = request.transferTimeout(); timeout > 0) {
            // Owned by receiver_, so cancel removes it too. stall_ then no longer points to a live
            // timer, and the cleared socket_ keeps send and flush from reaching it.
            stall_ = new QTimer(receiver_);
            stall_->setSingleShot(true);
            // Never early: a coarse timer may fire up to 5 % before its time.
            stall_->setTimerType(Qt::PreciseTimer);
            stall_->setInterval(timeout);
            QObject::connect(stall_, &QTimer::timeout, receiver_, [this] {
                // A connected socket with nothing left to write is idle, not stalled, so the timer
                // runs out without effect until the next write starts it again.
                if (socket_ &&
                    (socket_->state() != QAbstractSocket::ConnectedState || socket_->bytesToWrite() > 0))
                    fail();
            });
            stall_->start();
        }
        // Opened last, when the limits, connections and timer are in place.
        socket_->open(request);
    }

    ~QtServiceSocket() override { cancel(); }

    void sendText(std::string text) override { send(false, std::move(text)); }
    void sendBinary(std::string bytes) override { send(true, std::move(bytes)); }

    void cancel() override {
        // Deleted first, so that closing the socket below does not come back as a failure. The
        // QPointer then reads null, which makes a second cancel, such as the destructor's, do
        // nothing.
        delete receiver_.data();
        if (!socket_)
            return;
        QWebSocket* socket = socket_;
        socket_ = nullptr;
        if (socket->state() == QAbstractSocket::ConnectedState) {
            // Let the close frame go out before the socket goes, but do not wait long.
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            // Whichever comes first, the disconnect or the end of the grace time, deletes the
            // socket. With the socket as its context, the timer is dropped if the socket has
            // already gone.
            QTimer::singleShot(closeGrace, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodeNormal);
        } else {
            // Before the connection is up there is no close frame to wait for.
            socket->abort();
            socket->deleteLater();
        }
    }

private:
    void send(bool binary, std::string data) {
        if (!socket_ || failed_)
            return;
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            // The flag travels with the data, so that flush sends each message as the kind it was
            // given as.
            pending_.emplace_back(binary, std::move(data));
            return;
        }
        write(binary, data);
    }

    void write(bool binary, const std::string& data) {
        // The wait for progress starts with the first unfinished send.
        if (stall_ && socket_->bytesToWrite() == 0)
            stall_->start();
        if (binary)
            socket_->sendBinaryMessage(QByteArray::fromStdString(data));
        else
            socket_->sendTextMessage(QString::fromStdString(data));
    }

    void flush() {
        // The list is emptied before writing, and socket_ is tested before each write so that a
        // cancel in between stops the rest.
        auto pending = std::exchange(pending_, {});
        for (const auto& [binary, data] : pending)
            if (socket_)
                write(binary, data);
    }

    void fail() {
        if (failed_)
            return;
        // Set before the abort, whose disconnected signal can lead straight back here.
        failed_ = true;
        pending_.clear();
        // Ends an unfinished handshake; a socket that is still connected is left for cancel to
        // close.
        if (socket_ && socket_->state() != QAbstractSocket::ConnectedState)
            socket_->abort();
        // Called last, so the state is settled if the owner calls back in.
        if (events_.failed)
            events_.failed();
    }

    QWebSocket* socket_;
    QPointer<QObject> receiver_;
    QTimer* stall_ = nullptr; // owned by receiver_
    Events events_;
    std::vector<std::pair<bool, std::string>> pending_;
    bool failed_ = false;
};

} // namespace

std::unique_ptr<ServiceSocket> QtSocketSession::open(const QNetworkRequest& request,
                                                     std::size_t maxMessageSize,
                                                     ServiceSocket::Events events) {
    return std::make_unique<QtServiceSocket>(request, maxMessageSize, std::move(events));
}

} // namespace wrenfal
