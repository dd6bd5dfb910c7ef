#pragma once

#include "voice/service_socket.h"

namespace wrenfal {

// Service sockets on QWebSocket, made on (and used from) the session's queue thread.
class QtSocketSession final : public SocketSession {
public:
    std::unique_ptr<ServiceSocket> open(const QNetworkRequest& request, std::size_t maxMessageSize,
                                        ServiceSocket::Events events) override;
};

} // namespace wrenfal
