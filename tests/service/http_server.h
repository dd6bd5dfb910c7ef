#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <optional>

namespace wrenfal::testing {

// One request as the server saw it. Header names are lower-cased.
struct SeenRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

// What the server sends back; nothing means: keep the connection open and never answer.
struct Answer {
    int status = 200;
    QByteArray body;
    QByteArray raw; // when set, sent as it is instead of a status line, headers and body
};

// A small HTTP/1.1 server on 127.0.0.1 for the client's tests: one answer per
// request, chosen by a handler, then the connection is closed.
class HttpServer : public QObject {
public:
    using Handler = std::function<std::optional<Answer>(const SeenRequest&)>;

    explicit HttpServer(Handler handler);

    quint16 port() const { return server_.serverPort(); }
    QString baseURL() const;
    const QList<SeenRequest>& requests() const { return requests_; }

private:
    void accept();
    void read(class QTcpSocket* socket);

    QTcpServer server_;
    Handler handler_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QList<SeenRequest> requests_;
};

// A loopback port that nobody listens on.
quint16 closedPort();

} // namespace wrenfal::testing
