#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <vector>

namespace wrenfal::testing {

// A real HTTP service on 127.0.0.1 for GET /status and POST /review. Replies
// can be changed between requests, and status requests can be held back so
// that a test decides when (and in which order) they are answered.
class TestService : public QObject {
public:
    struct Reply {
        int code = 200;
        QByteArray body;
    };

    TestService();

    quint16 port() const { return port_; }
    QString baseURL() const;
    // Refuses connections from now on (the port stays reserved for nobody).
    void stop();

    // GET /status.
    Reply status;
    bool holdStatus = false;
    int statusRequests = 0;
    // Answers the held status request at `index` (in arrival order) with `reply`.
    void releaseStatus(int index, Reply reply);
    int heldStatusCount() const { return static_cast<int>(heldStatus_.size()); }

    // POST /review: the inflated packet of each request in arrival order, and
    // the answer made from it (by default a review with one insight on the tree).
    std::vector<QJsonObject> reviewRequests;
    std::function<Reply(const QJsonObject& packet)> review;

    static QByteArray statusBody(bool configured, const QStringList& voices, const QString& defaultVoice);
    static Reply reviewWithInsight(const QString& conversation);

private:
    struct Pending {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
    };

    void onData(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Reply& reply);

    QTcpServer server_;
    quint16 port_ = 0;
    std::vector<Pending> pending_;
    std::vector<QPointer<QTcpSocket>> heldStatus_;
};

// Raw DEFLATE (RFC 1951) inflation, as the service reads packets.
QByteArray inflateRaw(const QByteArray& packed);

} // namespace wrenfal::testing
