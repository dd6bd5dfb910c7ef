#include "test_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <zlib.h>

#include <algorithm>

namespace wrenfal::testing {

using namespace Qt::StringLiterals;

TestService::TestService()
{
    status = {200, statusBody(true, {u"sorrel"_s, u"wren"_s}, u"sorrel"_s)};
    review = [](const QJsonObject& packet) { return reviewWithInsight(packet.value(u"conversation"_s).toString()); };
    server_.listen(QHostAddress::LocalHost, 0);
    port_ = server_.serverPort();
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            pending_.push_back({socket, {}});
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString TestService::baseURL() const
{
    return u"http://127.0.0.1:"_s + QString::number(port_);
}

void TestService::stop()
{
    server_.close();
}

QByteArray TestService::statusBody(bool configured, const QStringList& voices, const QString& defaultVoice)
{
    const QJsonObject object{{u"configured"_s, configured},
                             {u"voices"_s, QJsonArray::fromStringList(voices)},
                             {u"defaultVoice"_s, defaultVoice}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TestService::Reply TestService::reviewWithInsight(const QString& conversation)
{
    const QJsonObject insight{{u"id"_s, conversation + u"-insight"_s},
                              {u"title"_s, u"A thought"_s},
                              {u"insight"_s, u"Said out loud."_s},
                              {u"parents"_s, QJsonArray{}}};
    const QJsonObject review{{u"at"_s, u"2030-01-01T00:00:00.000Z"_s}, {u"insights"_s, QJsonArray{insight}}};
    return {200, QJsonDocument(QJsonObject{{u"review"_s, review}}).toJson(QJsonDocument::Compact)};
}

void TestService::releaseStatus(int index, Reply reply)
{
    QPointer<QTcpSocket> socket = heldStatus_.at(static_cast<std::size_t>(index));
    if (socket)
        respond(socket, reply);
}

void TestService::onData(QTcpSocket* socket)
{
    const auto entry = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.socket == socket; });
    if (entry == pending_.end())
        return;
    entry->buffer += socket->readAll();
    const qsizetype headerEnd = entry->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QByteArray head = entry->buffer.left(headerEnd);
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    if (entry->buffer.size() < headerEnd + 4 + length)
        return;
    const QByteArray body = entry->buffer.mid(headerEnd + 4, length);
    const QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
    pending_.erase(entry);

    const QByteArray method = requestLine.value(0);
    const QByteArray path = requestLine.value(1);
    if (method == "GET" && path == "/status") {
        ++statusRequests;
        if (holdStatus)
            heldStatus_.emplace_back(socket);
        else
            respond(socket, status);
    } else if (method == "POST" && path == "/review") {
        const QJsonObject packet = QJsonDocument::fromJson(inflateRaw(body)).object();
        reviewRequests.push_back(packet);
        respond(socket, review(packet));
    } else {
        respond(socket, {404, {}});
    }
}

void TestService::respond(QTcpSocket* socket, const Reply& reply)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.code) + " Reply\r\n"
                          "Content-Type: application/json\r\n"
                          "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n"
                          "Connection: close\r\n\r\n" + reply.body;
    socket->write(response);
    socket->disconnectFromHost();
}

QByteArray inflateRaw(const QByteArray& packed)
{
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        return {};
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    char chunk[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, static_cast<qsizetype>(sizeof chunk - stream.avail_out));
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : QByteArray();
}

} // namespace wrenfal::testing
