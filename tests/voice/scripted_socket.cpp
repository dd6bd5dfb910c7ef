/*
 * Supplies sockets that connect to nothing and record what is sent through them. The session owns
 * a Handle, while the ScriptedSocket behind it is shared with the test's list, so frames and
 * cancellation can still be read after the session has dropped its handle.
 */
#include "scripted_socket.h"

namespace wrenfal::testing {
namespace {

class Handle final : public ServiceSocket {
public:
    explicit Handle(std::shared_ptr<ScriptedSocket> socket)
        : socket_(std::move(socket)) {}
    void sendText(std::string text) override { socket_->sent.push_back({false, std::move(text)}); }
    void sendBinary(std::string bytes) override { socket_->sent.push_back({true, std::move(bytes)}); }
    void cancel() override { socket_->cancelled = true; }

private:
    std::shared_ptr<ScriptedSocket> socket_;
};

// Counts itself in and out of the owner, which shows a test whether the session has let go of it.
// The owner is held by reference and must outlive it.
class Session final : public SocketSession {
public:
    explicit Session(ScriptedSockets& owner)
        : owner_(owner) {
        ++owner_.sessionsAlive;
    }
    ~Session() override { --owner_.sessionsAlive; }

    std::unique_ptr<ServiceSocket> open(const QNetworkRequest& request, std::size_t maxMessageSize,
                                        ServiceSocket::Events events) override {
        owner_.sockets.push_back(
            std::make_shared<ScriptedSocket>(request, maxMessageSize, std::move(events)));
        return std::make_unique<Handle>(owner_.sockets.back());
    }

private:
    ScriptedSockets& owner_;
};

} // namespace

// Leaves out binary frames and keeps the sending order of the rest.
std::vector<std::string> ScriptedSocket::texts() const {
    std::vector<std::string> result;
    for (const auto& frame : sent)
        if (!frame.binary)
            result.push_back(frame.data);
    return result;
}

std::unique_ptr<SocketSession> ScriptedSockets::session() {
    // This count never goes down, unlike sessionsAlive.
    ++sessionsMade;
    return std::make_unique<Session>(*this);
}

} // namespace wrenfal::testing
