#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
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

// What the server sends back.
struct Answer {
    int status = 200;
    QByteArray body;
    QByteArray raw; // when set, sent as it is instead of a status line, headers and body
};

// A small HTTP/1.1 server on 127.0.0.1: one answer per request, chosen by a
// handler, then the connection is closed. A request the handler gives no
// answer stays open until the test answers it with answerHeld(), or forever.
class HttpServer : public QObject {
public:
    using Handler = std::function<std::optional<Answer>(const SeenRequest&)>;

    explicit HttpServer(Handler handler);

    quint16 port() const { return port_; }
    QString baseURL() const;
    const QList<SeenRequest>& requests() const { return requests_; }
    // Refuses connections from now on (the port stays reserved for nobody).
    void stop();

    // The requests left unanswered, in arrival order.
    int heldCount() const { return static_cast<int>(held_.size()); }
    void answerHeld(int index, const Answer& answer);

private:
    void accept();
    void read(QTcpSocket* socket);
    static void send(QTcpSocket* socket, const Answer& answer);

    QTcpServer server_;
    quint16 port_ = 0;
    Handler handler_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QList<SeenRequest> requests_;
    QList<QPointer<QTcpSocket>> held_;
};

// A loopback port that nobody listens on.
quint16 closedPort();

} // namespace wrenfal::testing
