#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>

namespace wrenfal {

// One app per library folder: two would write the same files. The first takes a lock file in the folder
// (holding its pid; a lock left by a process that is gone is taken over) and listens on a local socket;
// a later start finds the lock held, asks the first over the socket to bring its window forward, and
// leaves.
class SingleInstance : public QObject {
public:
    // Takes the folder's lock and listens, or, when another app holds it, asks that one to come forward
    // and gives null. When the lock cannot be had for another reason (a read-only folder) this app runs
    // without it. `onRaise` runs each time a later start asks.
    static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& libraryFolder,
                                                 std::function<void()> onRaise);
    ~SingleInstance() override;

    // The local socket's name for a library folder.
    static QString serverName(const std::filesystem::path& libraryFolder);

private:
    SingleInstance(std::unique_ptr<QLockFile> lock, std::function<void()> onRaise);
    void listen(const QString& name);

    std::unique_ptr<QLockFile> lock_;
    std::function<void()> onRaise_;
    QLocalServer server_;
};

} // namespace wrenfal
