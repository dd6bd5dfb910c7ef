/*
 * Starts the reference service under Node as a child process and exchanges JSON with it over HTTP.
 * Both ways of starting go through launch(), which hands out an object only once the child has
 * printed its address. Control calls block in a local event loop, so they need a Qt application
 * object and may deliver other events meanwhile. The child ends with the object.
 */
#include "reference_peer.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QRegularExpression>
#include <filesystem>

namespace wrenfal::testing {

using namespace Qt::StringLiterals;

// One package's folder stands for the whole npm install.
bool ReferencePeer::packagesInstalled() {
    return std::filesystem::exists(std::filesystem::path(WRENFAL_PEER_DIR) / "node_modules" / "@roamhq" /
                                   "wrtc");
}

std::unique_ptr<ReferencePeer> ReferencePeer::start(std::string& why) {
    if (!packagesInstalled()) {
        why = "the reference peer's npm packages are not installed (scripts/deps.sh)";
        return nullptr;
    }
    // Port 0 leaves the choice of a free port to the system, so launch() has to read the real one
    // from the output.
    return launch(
        QString::fromUtf8(WRENFAL_NODE),
        {QString::fromStdString((std::filesystem::path(WRENFAL_PEER_DIR) / "src" / "main.js").string()),
         u"--port"_s, u"0"_s, u"--no-companion"_s},
        why);
}

std::unique_ptr<ReferencePeer> ReferencePeer::startOnServiceHost(std::string& why) {
    const QString ns = qEnvironmentVariable("WRENFAL_NET_SERVICE_NS");
    const QString address = qEnvironmentVariable("WRENFAL_NET_SERVICE_ADDRESS");
    const QString port = qEnvironmentVariable("WRENFAL_NET_SERVICE_PORT");
    const QString control = qEnvironmentVariable("WRENFAL_NET_CONTROL_ADDRESS");
    if (ns.isEmpty() || address.isEmpty() || port.isEmpty() || control.isEmpty()) {
        why = "no test network: run through tests/net/two-hosts.sh";
        return nullptr;
    }
    if (!packagesInstalled()) {
        why = "the reference peer's npm packages are not installed (scripts/deps.sh)";
        return nullptr;
    }
    const auto script =
        std::filesystem::path(WRENFAL_PEER_DIR).parent_path() / "tests" / "net" / "peer_host.mjs";
    // `ip netns exec` runs node inside the service host's network namespace, which takes root
    // rights.
    auto started = launch(u"ip"_s,
                          {u"netns"_s, u"exec"_s, ns, QString::fromUtf8(WRENFAL_NODE),
                           QString::fromStdString(script.string()), address, port},
                          why);
    // launch() has pointed both URLs at the printed address; only the control one moves to the
    // control link, with the port from the environment.
    if (started)
        started->controlURL_ = u"http://"_s + control + u':' + port;
    return started;
}

std::unique_ptr<ReferencePeer> ReferencePeer::launch(const QString& program, const QStringList& arguments,
                                                     std::string& why) {
    // The constructor is private, so make_unique cannot call it. On a failed return below, the
    // destructor ends a child that did start.
    std::unique_ptr<ReferencePeer> started(new ReferencePeer());
    auto& process = started->process_;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    if (!process.waitForStarted(10000)) {
        why = "node does not start";
        return nullptr;
    }
    const QRegularExpression listening(u"listening on (http://\\d+\\.\\d+\\.\\d+\\.\\d+:\\d+)"_s);
    QByteArray out;
    const QDeadlineTimer deadline(20000);
    // Output is gathered across reads and searched again after each wait of up to 200 ms. A child
    // that exits ends the loop before the 20 seconds are up.
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        out += process.readAllStandardOutput();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(out));
        if (match.hasMatch()) {
            started->baseURL_ = match.captured(1);
            started->controlURL_ = started->baseURL_;
            return started;
        }
    }
    why = "the reference peer did not start: " + process.readAllStandardError().toStdString();
    return nullptr;
}

ReferencePeer::~ReferencePeer() {
    // Asks first and kills only after 5 seconds; the second wait collects the killed child.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
}

std::string ReferencePeer::log() {
    // Reading empties the process's buffer, so what was read earlier is kept in log_.
    log_ += process_.readAllStandardError().toStdString();
    return log_;
}

nlohmann::ordered_json ReferencePeer::request(const QString& path, const std::string* body) {
    QNetworkRequest request(QUrl(controlURL_ + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    request.setTransferTimeout(10000);
    // A null body means GET; an empty JSON object is still posted, as `{}`.
    QNetworkReply* reply =
        body ? network_.post(request, QByteArray::fromStdString(*body)) : network_.get(request);
    // The transfer timeout bounds the wait.
    QEventLoop loop;
    // Connected before the check: a reply that is already finished would not signal again, and the
    // loop would never quit.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    log();
    // With exceptions off, a body that is not JSON, such as the empty one after a timeout, gives a
    // discarded value.
    return nlohmann::ordered_json::parse(bytes.toStdString(), nullptr, false);
}

nlohmann::ordered_json ReferencePeer::controlReply(const std::string& route,
                                                   const nlohmann::ordered_json& body) {
    const std::string text = body.dump();
    return request(u"/control/"_s + QString::fromStdString(route), &text);
}

bool ReferencePeer::control(const std::string& route, const nlohmann::ordered_json& body) {
    const nlohmann::ordered_json reply = controlReply(route, body);
    const auto ok = reply.find("ok");
    // Only a literal true counts: a missing key, a 1 or a discarded reply gives false.
    return ok != reply.end() && *ok == true;
}

nlohmann::ordered_json ReferencePeer::received() {
    return request(u"/control/received"_s, nullptr);
}

} // namespace wrenfal::testing
