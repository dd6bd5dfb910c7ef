#pragma once

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>

namespace wrenfal::testing {

// The reference conversation service (peer/) as a child process on a port of
// its own choosing, steered through its control interface.
class PeerService {
public:
    PeerService();
    ~PeerService();

    // False where scripts/deps.sh has not installed the service's npm packages: it cannot run here.
    static bool packagesInstalled();

    bool running() const { return !baseURL_.isEmpty(); }
    QString baseURL() const { return baseURL_; }

    // POST /control/<route>; true on {"ok":true}.
    bool control(const QString& route, const QJsonObject& body = {});
    // GET /control/received.
    QJsonObject received();

private:
    QProcess process_;
    QNetworkAccessManager network_;
    QString baseURL_;
};

} // namespace wrenfal::testing
