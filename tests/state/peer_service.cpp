/*
 * Runs the reference service as a Node child process and talks to it in JSON over HTTP. The
 * constructor blocks until the child prints its address; if that does not happen, baseURL_ stays
 * empty, which is how running() tells failure. Requests then go to paths under that address, and
 * the destructor stops the child.
 */
#include "peer_service.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <qcoro/qcoronetworkreply.h>

#include <filesystem>

namespace wrenfal::testing {

using namespace Qt::StringLiterals;

namespace {

// Blocks until the reply has finished. Network errors are not reported as such: the caller gets
// whatever body there is, possibly none.
QByteArray waitForBody(QNetworkReply* reply)
{
    QCoro::waitFor(qCoro(reply).waitForFinished());
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

} // namespace

bool PeerService::packagesInstalled()
{
    const std::filesystem::path peer = std::filesystem::path(WRENFAL_PEER_MAIN).parent_path().parent_path();
    return std::filesystem::exists(peer / "node_modules" / "@roamhq" / "wrtc");
}

PeerService::PeerService()
{
    process_.setProgram(QString::fromUtf8(WRENFAL_NODE));
    // Port 0 lets the system pick a free port, so the address has to be read from the child's
    // output.
    process_.setArguments({QString::fromUtf8(WRENFAL_PEER_MAIN), u"--port"_s, u"0"_s, u"--no-companion"_s});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted(10000))
        return;
    const QRegularExpression listening(u"listening on (http://127\\.0\\.0\\.1:[0-9]+)"_s);
    QByteArray output;
    QDeadlineTimer deadline(20000);
    // Each wait lasts at most 200 ms, so the 20 s deadline and an early exit of the child are both
    // noticed soon.
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        process_.waitForReadyRead(200);
        output += process_.readAllStandardOutput();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            baseURL_ = match.captured(1);
            return;
        }
    }
}

PeerService::~PeerService()
{
    process_.terminate();
    if (!process_.waitForFinished(5000))
        process_.kill();
    process_.waitForFinished(5000);
}

bool PeerService::control(const QString& route, const QJsonObject& body)
{
    QNetworkRequest request(QUrl(baseURL_ + u"/control/"_s + route));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    const QByteArray reply = waitForBody(network_.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    // An empty or unreadable body falls through as an empty object and a missing value, and so
    // ends as false.
    return QJsonDocument::fromJson(reply).object().value(u"ok"_s).toBool();
}

QJsonObject PeerService::received()
{
    const QNetworkRequest request(QUrl(baseURL_ + u"/control/received"_s));
    return QJsonDocument::fromJson(waitForBody(network_.get(request))).object();
}

} // namespace wrenfal::testing
