#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>

namespace wrenfal {

// One app per library folder: two would write the same files. The first listens on a local socket named
// after the folder and, when the folder exists, takes a lock file in it (holding its pid; a lock left by a
// process that is gone is taken over); a later start that reaches the first over the socket asks it to
// bring its window forward, and leaves. Nothing here makes the folder.
class SingleInstance : public QObject {
public:
    // Listens and takes the folder's lock, or, when another app answers or holds the lock, asks that one
    // to come forward and gives null. Without a folder, or when the lock cannot be had for another reason
    // (a read-only folder), the socket alone guards. `onRaise` runs each time a later start asks.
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
