#include "app/single_instance.h"

#include "prefs/application_id.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace wrenfal {

namespace {

Q_LOGGING_CATEGORY(lcInstance, WRENFAL_APP_ID ".instance")

constexpr QByteArrayView raiseRequest = "raise\n";
constexpr int askTimeoutMs = 2000;

QString folderText(const std::filesystem::path& folder) {
    return QString::fromStdString(folder.lexically_normal().string());
}

// Asks the app that listens on `name` to come forward; false when none answers.
bool askToRaise(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(askTimeoutMs))
        return false;
    socket.write(raiseRequest.data(), raiseRequest.size());
    socket.waitForBytesWritten(askTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

} // namespace

QString SingleInstance::serverName(const std::filesystem::path& libraryFolder) {
    const QByteArray hash =
        QCryptographicHash::hash(folderText(libraryFolder).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(applicationIdentifier) + u'-' + QString::fromLatin1(hash.toHex().left(16));
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& libraryFolder,
                                                      std::function<void()> onRaise) {
    const QString folder = folderText(libraryFolder);
    const QString name = serverName(libraryFolder);
    // An app that answers on the socket holds this library, even before it has a folder.
    if (askToRaise(name)) {
        qCInfo(lcInstance, "Wrenfal already runs on %s: bringing it forward", qPrintable(folder));
        return nullptr;
    }
    // The folder is not made here: a first start makes it when it first writes, and a folder that has
    // gone (an unplugged drive) must not be made again in its mount point.
    std::unique_ptr<QLockFile> lock;
    if (QDir(folder).exists()) {
        lock = std::make_unique<QLockFile>(QDir(folder).filePath(u"wrenfal.lock"_s));
        // Only a lock whose process is gone is stale, however old it is.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            if (lock->error() == QLockFile::LockFailedError) {
                qint64 pid = 0;
                QString host;
                QString app;
                lock->getLockInfo(&pid, &host, &app);
                qCInfo(lcInstance, "Wrenfal already runs on %s (pid %lld) but does not answer",
                       qPrintable(folder), pid);
                return nullptr;
            }
            qCWarning(lcInstance, "Cannot lock %s: running with the socket's check only", qPrintable(folder));
            lock.reset();
        }
    }
    std::unique_ptr<SingleInstance> instance(new SingleInstance(std::move(lock), std::move(onRaise)));
    instance->listen(name);
    return instance;
}

SingleInstance::SingleInstance(std::unique_ptr<QLockFile> lock, std::function<void()> onRaise)
    : lock_(std::move(lock))
    , onRaise_(std::move(onRaise)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // One short request; anything longer is not ours.
                const QByteArray got = socket->read(64);
                if (got.startsWith(raiseRequest.toByteArray()))
                    onRaise_();
                socket->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance() {
    server_.close();
}

void SingleInstance::listen(const QString& name) {
    // Only this user may ask.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name)) {
        // A socket left by an app that crashed: nobody answered on it.
        QLocalServer::removeServer(name);
        if (!server_.listen(name))
            qCWarning(lcInstance, "Cannot listen on %s: %s", qPrintable(name),
                      qPrintable(server_.errorString()));
    }
}

} // namespace wrenfal
