/*
 * Runs the Node reference peer as a child process and talks to it over HTTP on the loopback
 * address. start() has to succeed first, because it reads from the peer's output the address that
 * later requests use. control() and received() both go through request(), which waits for the
 * reply and returns its parsed JSON. The peer's standard error is collected along the way for
 * log().
 */
#include "reference_peer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <filesystem>

namespace wrenfal::testing {

using namespace Qt::StringLiterals;

// On failure returns null and puts the reason in why. The object owns the process from the
// beginning, so an early return also stops a process that is already running.
std::unique_ptr<ReferencePeer> ReferencePeer::start(std::string& why) {
    const std::filesystem::path peer = WRENFAL_PEER_DIR;
    if (!std::filesystem::exists(peer / "node_modules" / "@roamhq" / "wrtc")) {
        why = "the reference peer's npm packages are not installed (scripts/deps.sh)";
        return nullptr;
    }
    std::unique_ptr<ReferencePeer> started(new ReferencePeer());
    auto& process = started->process_;
    process.setProgram(u"node"_s);
    // Port 0 lets the system choose, so peers running side by side don't collide.
    process.setArguments({QString::fromStdString((peer / "src" / "main.js").string()), u"--port"_s, u"0"_s,
                          u"--no-companion"_s});
    process.start();
    if (!process.waitForStarted(10000)) {
        why = "node does not start";
        return nullptr;
    }
    static const QRegularExpression listening(u"listening on (http://127\\.0\\.0\\.1:\\d+)"_s);
    QByteArray out;
    const bool ready = waitUntil(
        [&] {
            // Output can arrive in pieces, so it is gathered and the whole text is matched again
            // on each pass.
            out += process.readAllStandardOutput();
            const auto match = listening.match(QString::fromUtf8(out));
            if (match.hasMatch())
                started->baseURL_ = match.captured(1);
            // An exited process ends the wait early. The wait can therefore succeed without an
            // address, which is why baseURL_ is checked as well below.
            return match.hasMatch() || process.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(20));
    if (!ready || started->baseURL_.isEmpty()) {
        why = "the reference peer did not start: " + process.readAllStandardError().toStdString();
        return nullptr;
    }
    return started;
}

ReferencePeer::~ReferencePeer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
}

// Reading drains the process's buffer, so new output is appended to what earlier calls collected.
std::string ReferencePeer::log() {
    log_ += process_.readAllStandardError().toStdString();
    return log_;
}

// A null body makes a GET, any other a POST. A reply that is not JSON comes back as a discarded
// value instead of an exception.
nlohmann::ordered_json ReferencePeer::request(const QString& path, const std::string* body) {
    QNetworkRequest request(QUrl(baseURL_ + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    // Shorter than the 15 s wait below, so a stalled transfer is aborted and the reply finishes
    // before that wait gives up.
    request.setTransferTimeout(10000);
    QNetworkReply* reply =
        body ? network_.post(request, QByteArray::fromStdString(*body)) : network_.get(request);
    waitUntil([reply] { return reply->isFinished(); }, std::chrono::seconds(15));
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    log();
    return nlohmann::ordered_json::parse(bytes.toStdString(), nullptr, false);
}

nlohmann::ordered_json ReferencePeer::control(const std::string& route, const nlohmann::ordered_json& body) {
    const std::string text = body.dump();
    return request(u"/control/"_s + QString::fromStdString(route), &text);
}

nlohmann::ordered_json ReferencePeer::received() {
    return request(u"/control/received"_s, nullptr);
}

} // namespace wrenfal::testing
