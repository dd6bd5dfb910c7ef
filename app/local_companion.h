#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

namespace wrenfal {

// How to start the companion service that ships with the app: a Node.js program and its main script.
struct CompanionLaunch {
    QString program;
    QStringList arguments;

    bool operator==(const CompanionLaunch&) const = default;
};

// The installed companion beside this binary (`../lib/wrenfal/peer`), or, for a binary in its build
// folder, the source tree's; absent when neither it nor Node.js is found. The port is added at each start.
std::optional<CompanionLaunch> findCompanion(const QString& applicationFolder);

// The local companion as a child process on a free loopback port. It is usable once it answers
// GET /status; when it dies it is started again after a growing pause, a few times; it ends with this
// object. It also ends when the app is killed: it watches the pipe on its standard input, which only
// this process holds.
class LocalCompanion : public QObject {
public:
    struct Timing {
        int firstRetryMs = 500;
        int maxRestarts = 4;
        int statusPollMs = 100;
        // How long a start may take before it counts as a failure: a loaded machine can be slow.
        int startLimitMs = 20000;
    };

    // `onAddress` hears the base address each time the companion answers, and absent each time a start
    // fails or it stops answering (before each restart, and once more when it gives up).
    LocalCompanion(CompanionLaunch launch, QNetworkAccessManager& network,
                   std::function<void(std::optional<QString>)> onAddress, Timing timing);
    LocalCompanion(CompanionLaunch launch, QNetworkAccessManager& network,
                   std::function<void(std::optional<QString>)> onAddress)
        : LocalCompanion(std::move(launch), network, std::move(onAddress), Timing{}) {}
    ~LocalCompanion() override;
    LocalCompanion(const LocalCompanion&) = delete;
    LocalCompanion& operator=(const LocalCompanion&) = delete;

    // Starts it unless it runs or is about to be started again; a companion that gave up starts afresh.
    void start();
    // True once it has failed `maxRestarts` restarts in a row and is left stopped.
    bool gaveUp() const { return gaveUp_; }
    // Where the current (or last) start listens once it answers: a loopback port chosen for it; empty
    // before the first start.
    const QString& address() const { return planned_; }
    // The child's process id while one runs, else 0.
    qint64 processId() const;
    // How many times it has been started in all.
    int starts() const { return starts_; }

private:
    void spawn();
    void readOutput();
    void askStatus();
    void failed(const char* why);

    CompanionLaunch launch_;
    QNetworkAccessManager& network_;
    std::function<void(std::optional<QString>)> onAddress_;
    Timing timing_;
    QProcess* process_ = nullptr;
    QTimer retry_;
    QTimer poll_;
    QByteArray output_;
    std::optional<QString> address_;
    QString planned_;
    bool answering_ = false;
    bool gaveUp_ = false;
    int failures_ = 0;
    int starts_ = 0;
    qint64 startedAt_ = 0;
};

} // namespace wrenfal
