#include "app/main_window.h"
#include "app/voice_call_session.h"
#include "app/wrenfal_app.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>

namespace {

// WRENFAL_FRAME_LOG names a file that gets a line for every run of animation frames, to find stalls.
wrenfal::DisplayFrameClock::OnRun frameLog() {
    const QString path = qEnvironmentVariable("WRENFAL_FRAME_LOG");
    if (path.isEmpty()) {
        return {};
    }
    return [path](const wrenfal::FrameRun& run) {
        QFile file(path);
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            file.write(QStringLiteral("at %1: %2 frames in %3 ms, longest frame %4 ms\n")
                           .arg(QDateTime::currentMSecsSinceEpoch())
                           .arg(run.frames)
                           .arg(run.durationMs, 0, 'f', 1)
                           .arg(run.longestFrameMs, 0, 'f', 1)
                           .toUtf8());
        }
    };
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wrenfal"));
    // Wayland shells find the window's icon and name through the installed desktop file of this id.
    QApplication::setDesktopFileName(QStringLiteral("org.wrenfal.Wrenfal"));

    wrenfal::WrenfalApp app(wrenfal::voicePlatform());
    wrenfal::MainWindow window(app.store(), frameLog());
    window.show();
    return QApplication::exec();
}
