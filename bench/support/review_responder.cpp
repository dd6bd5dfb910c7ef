/*
 * Answers HTTP requests with canned JSON over plain sockets, one connection at a time. The
 * constructor binds and listens before it starts the thread, so baseURL is usable at once. The
 * thread loops in serve, handing each accepted connection to answer, until the destructor shuts
 * the listener down. The atomic review count is how other threads see progress.
 */
#include "review_responder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace wrenfal::bench {

using namespace Qt::StringLiterals;

ReviewResponder::ReviewResponder() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left zero, so bind picks a free one and getsockname writes it back into address.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port_ = ntohs(address.sin_port);
    thread_ = std::jthread([this] { serve(); });
}

ReviewResponder::~ReviewResponder() {
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown makes a waiting accept fail, which ends serve; without it this join could wait
    // forever.
    thread_.join();
    ::close(listener_);
}

QString ReviewResponder::baseURL() const {
    return u"http://127.0.0.1:"_s + QString::number(port_);
}

void ReviewResponder::serve() {
    for (;;) {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0)
            return;
        answer(connection);
        ::close(connection);
    }
}

void ReviewResponder::answer(int connection) {
    std::string request;
    char buffer[1 << 16];
    std::size_t headerEnd = std::string::npos;
    while (headerEnd == std::string::npos) {
        const auto got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0)
            return;
        request.append(buffer, std::size_t(got));
        headerEnd = request.find("\r\n\r\n");
    }
    std::size_t bodyLength = 0;
    // Header names are case-insensitive, so the search runs on a lowercased copy.
    std::string lower = request.substr(0, headerEnd);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (const auto at = lower.find("content-length:"); at != std::string::npos)
        bodyLength = std::stoul(lower.substr(at + 15));
    // With headerEnd 100 and a body of 50 the request is 154 bytes; 120 already read leave 34. The
    // min keeps the unsigned subtraction from wrapping when more has arrived.
    std::size_t left = headerEnd + 4 + bodyLength - std::min(request.size(), headerEnd + 4 + bodyLength);
    while (left > 0) {
        const auto got = ::read(connection, buffer, std::min(left, sizeof buffer));
        if (got <= 0)
            return;
        left -= std::size_t(got);
    }
    const bool review = request.starts_with("POST");
    const std::string body =
        review
            ? R"({"review":{"at":"2030-01-01T00:00:00.000Z","insights":[{"id":"bench-insight","title":"T","insight":"I","parents":[]}]}})"
            : R"({"configured":true,"voices":["sorrel"],"defaultVoice":"sorrel"})";
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
    // One write may take only part of the reply.
    for (std::size_t sent = 0; sent < reply.size();) {
        const auto wrote = ::write(connection, reply.data() + sent, reply.size() - sent);
        if (wrote <= 0)
            return;
        sent += std::size_t(wrote);
    }
    // Counted after the whole reply is written; the client may not have read it yet.
    if (review)
        ++reviews_;
}

} // namespace wrenfal::bench
