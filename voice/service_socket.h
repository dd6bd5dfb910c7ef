#pragma once

#include <QNetworkRequest>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace wrenfal {

// One service socket of a call. Sends made before the socket is open wait for
// it; completions are not reported, progress is. Events may come on any thread.
// The request's transfer time-out is Qt's kind: the socket fails when nothing
// moves for that long while the handshake or a send is unfinished.
class ServiceSocket {
public:
    struct Events {
        std::function<void(std::string text)> text;
        std::function<void(std::string bytes)> binary;
        // The socket failed or was closed by the other side; nothing follows.
        std::function<void()> failed;
        // Some of what was sent has left: the handshake or a message, in part or whole.
        std::function<void()> progress;
    };

    virtual ~ServiceSocket() = default;
    virtual void sendText(std::string text) = 0;
    virtual void sendBinary(std::string bytes) = 0;
    // Closes with the normal close code 1000 and no reason; no event follows.
    virtual void cancel() = 0;
};

// What carries a call's sockets from start to end. It keeps nothing on disk.
class SocketSession {
public:
    virtual ~SocketSession() = default;
    // Starts opening a socket for `request`; incoming messages above
    // `maxMessageSize` bytes fail the socket.
    virtual std::unique_ptr<ServiceSocket> open(const QNetworkRequest& request, std::size_t maxMessageSize,
                                                ServiceSocket::Events events) = 0;
};

} // namespace wrenfal
