#include "app/local_companion.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

using namespace Qt::StringLiterals;

namespace wrenfal {

namespace {

Q_LOGGING_CATEGORY(lcCompanion, WRENFAL_APP_ID ".companion")

// The one line the companion prints once it accepts connections is short; anything longer is not it.
constexpr qsizetype maxOutput = 4096;
// A companion that ran this long before it died was working: its restarts count afresh.
constexpr qint64 workedForMs = 60'000;

} // namespace

std::optional<CompanionLaunch> findCompanion(const QString& applicationFolder) {
    QString node = QStandardPaths::findExecutable(u"node"_s);
    if (node.isEmpty())
        node = QStandardPaths::findExecutable(u"nodejs"_s);
    if (node.isEmpty())
        return std::nullopt;

    QStringList places{QDir(applicationFolder).filePath(u"../lib/wrenfal/peer/src/main.js"_s)};
    // A binary in its own build folder runs the source tree's companion (`make run`).
    if (QFileInfo(applicationFolder).canonicalFilePath() ==
        QFileInfo(QStringLiteral(WRENFAL_BUILD_APP_DIR)).canonicalFilePath())
        places.append(QStringLiteral(WRENFAL_SOURCE_DIR "/peer/src/main.js"));
    for (const QString& place : places) {
        if (QFileInfo(place).isFile())
            return CompanionLaunch{node, {QFileInfo(place).canonicalFilePath(), u"--exit-with-stdin"_s}};
    }
    return std::nullopt;
}

LocalCompanion::LocalCompanion(CompanionLaunch launch, QNetworkAccessManager& network,
                               std::function<void(std::optional<QString>)> onAddress, Timing timing)
    : launch_(std::move(launch))
    , network_(network)
    , onAddress_(std::move(onAddress))
    , timing_(timing) {
    retry_.setSingleShot(true);
    poll_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &LocalCompanion::spawn);
    connect(&poll_, &QTimer::timeout, this, &LocalCompanion::askStatus);
}

LocalCompanion::~LocalCompanion() {
    if (!process_)
        return;
    disconnect(process_, nullptr, this, nullptr);
    // The end of its input tells it to leave; a signal only if it does not.
    process_->closeWriteChannel();
    if (!process_->waitForFinished(3000)) {
        process_->terminate();
        if (!process_->waitForFinished(2000))
            process_->kill();
    }
}

qint64 LocalCompanion::processId() const {
    return process_ ? process_->processId() : 0;
}

void LocalCompanion::start() {
    if (process_ || retry_.isActive())
        return;
    gaveUp_ = false;
    failures_ = 0;
    spawn();
}

void LocalCompanion::spawn() {
    output_.clear();
    address_.reset();
    answering_ = false;
    ++starts_;
    startedAt_ = QDateTime::currentMSecsSinceEpoch();
    // The port is chosen here, so that the address is known (and refuses) before the companion answers.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        failed("found no free port");
        return;
    }
    planned_ = u"http://127.0.0.1:%1"_s.arg(probe.serverPort());
    const QString port = QString::number(probe.serverPort());
    probe.close();
    process_ = new QProcess(this);
    process_->setProgram(launch_.program);
    process_->setArguments(launch_.arguments + QStringList{u"--port"_s, port});
    // Its log lines go where the app's go; its standard input is the pipe it watches.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcess* process = process_;
    connect(process, &QProcess::readyReadStandardOutput, this, &LocalCompanion::readOutput);
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (process == process_ && error == QProcess::FailedToStart)
            failed("could not be started");
    });
    connect(process, &QProcess::finished, this, [this, process] {
        if (process == process_)
            failed("stopped");
    });
    qCInfo(lcCompanion, "Starting the local companion: %s %s", qPrintable(launch_.program),
           qPrintable(launch_.arguments.join(u' ')));
    process->start();
    poll_.start(timing_.startLimitMs);
}

void LocalCompanion::readOutput() {
    const QByteArray got = process_->readAllStandardOutput();
    // Only the first line matters; what follows it is read and let go.
    if (address_)
        return;
    output_ += got;
    static const QRegularExpression listening(u"listening on (http://127\\.0\\.0\\.1:\\d{1,5})\\n"_s);
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output_));
    if (match.hasMatch()) {
        address_ = match.captured(1);
        askStatus();
    } else if (output_.size() > maxOutput) {
        failed("printed no address");
    }
}

void LocalCompanion::askStatus() {
    if (!address_) {
        // The start limit ran out before it said where it listens.
        failed("did not say where it listens");
        return;
    }
    if (QDateTime::currentMSecsSinceEpoch() - startedAt_ > timing_.startLimitMs) {
        failed("did not answer");
        return;
    }
    QNetworkRequest request(QUrl(*address_ + u"/status"_s));
    request.setTransferTimeout(2000);
    QNetworkReply* reply = network_.get(request);
    QProcess* process = process_;
    connect(reply, &QNetworkReply::finished, this, [this, reply, process] {
        reply->deleteLater();
        if (process != process_ || answering_)
            return;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
            answering_ = true;
            qCInfo(lcCompanion, "The local companion answers at %s", qPrintable(*address_));
            onAddress_(address_);
        } else {
            poll_.start(timing_.statusPollMs);
        }
    });
}

void LocalCompanion::failed(const char* why) {
    poll_.stop();
    QProcess* process = std::exchange(process_, nullptr);
    answering_ = false;
    if (process) {
        disconnect(process, nullptr, this, nullptr);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
        process->deleteLater();
    }
    if (QDateTime::currentMSecsSinceEpoch() - startedAt_ >= workedForMs)
        failures_ = 0;
    if (failures_ < timing_.maxRestarts) {
        const int pause = timing_.firstRetryMs << failures_;
        ++failures_;
        qCWarning(lcCompanion, "The local companion %s; starting it again in %d ms", why, pause);
        retry_.start(pause);
        onAddress_(std::nullopt);
        return;
    }
    gaveUp_ = true;
    qCWarning(lcCompanion, "The local companion %s; it is left stopped after %d restarts", why, failures_);
    onAddress_(std::nullopt);
}

} // namespace wrenfal
