#pragma once

#include "voice/service_socket.h"

#include <memory>
#include <string>
#include <vector>

namespace wrenfal::testing {

struct Frame {
    bool binary = false;
    std::string data;
    bool operator==(const Frame&) const = default;
};

// A service socket that records what the session sends; the test plays the service.
class ScriptedSocket {
public:
    ScriptedSocket(QNetworkRequest openedWith, std::size_t limit, ServiceSocket::Events socketEvents)
        : request(std::move(openedWith))
        , maxMessageSize(limit)
        , events(std::move(socketEvents)) {}

    void receive(const std::string& text) { events.text(text); }
    void receiveBinary(const std::string& bytes) { events.binary(bytes); }
    void fail() { events.failed(); }
    void progress() { events.progress(); }
    std::vector<std::string> texts() const;

    const QNetworkRequest request;
    const std::size_t maxMessageSize;
    const ServiceSocket::Events events;
    std::vector<Frame> sent;
    bool cancelled = false;
};

// Every socket it opened stays here for the test to inspect.
class ScriptedSockets {
public:
    std::unique_ptr<SocketSession> session();

    std::vector<std::shared_ptr<ScriptedSocket>> sockets;
    int sessionsMade = 0;
    int sessionsAlive = 0;

    ScriptedSocket& last() { return *sockets.back(); }
};

} // namespace wrenfal::testing
