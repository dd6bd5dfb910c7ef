/*
 * Serves one request per connection on the loopback address, with just enough HTTP for the tests.
 * Bytes gather per socket until a whole request is there; the handler then gives an answer at once
 * or none, in which case the socket is kept for answerHeld(). Sending closes the connection.
 * Everything runs on signals, so the event loop has to turn for requests to be served.
 */
#include "http_server.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace wrenfal::testing {

using namespace Qt::StringLiterals;

HttpServer::HttpServer(Handler handler)
    : handler_(std::move(handler)) {
    connect(&server_, &QTcpServer::newConnection, this, &HttpServer::accept);
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("test server: cannot listen on 127.0.0.1");
    // Kept, since the server forgets its port once stopped.
    port_ = server_.serverPort();
}

QString HttpServer::baseURL() const {
    return u"http://127.0.0.1:"_s + QString::number(port_);
}

void HttpServer::stop() {
    server_.close();
}

void HttpServer::answerHeld(int index, const Answer& answer) {
    const QPointer<QTcpSocket> socket = held_.at(index);
    if (socket)
        send(socket, answer);
}

void HttpServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            // The socket is still emitting this signal, so it must not be deleted on the spot.
            socket->deleteLater();
        });
    }
}

void HttpServer::read(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    // readyRead may bring any part of a request, so the buffer grows from signal to signal until
    // head and body are complete. With headEnd at 50 and a length of 10, 64 bytes are needed.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;

    SeenRequest request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.path = start.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    buffer.clear();
    requests_.append(request);

    const std::optional<Answer> answer = handler_(request);
    if (answer)
        send(socket, *answer);
    else
        held_.append(socket);
}

void HttpServer::send(QTcpSocket* socket, const Answer& answer) {
    if (!answer.raw.isEmpty()) {
        socket->write(answer.raw);
    } else {
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\nConnection: close\r\n";
        if (answer.status != 204 && answer.status >= 200)
            head += "Content-Type: application/json\r\nContent-Length: " +
                    QByteArray::number(answer.body.size()) + "\r\n";
        socket->write(head + "\r\n" + (answer.status == 204 ? QByteArray() : answer.body));
    }
    // Data already written is still sent before the connection closes.
    socket->disconnectFromHost();
}

quint16 closedPort() {
    // The system picks a free port and the listener is closed again, so connecting to that number
    // is refused unless something else takes it.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("test server: cannot listen on 127.0.0.1");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace wrenfal::testing
