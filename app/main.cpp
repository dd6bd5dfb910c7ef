/*
 * Runs the app from its command line to the end of the event loop. Help is answered first, then
 * the arguments are checked, and a --server address goes into the environment before the app
 * object is built. Next comes the claim on the library folder, and a start that does not get it
 * leaves with status 0. Otherwise the app object is built over the voice platform and the
 * companion, and showing the window calls the app's start.
 */
#include "app/local_companion.h"
#include "app/main_window.h"
#include "app/qt_translation.h"
#include "app/single_instance.h"
#include "app/voice_call_session.h"
#include "app/wrenfal_app.h"
#include "library/allocator.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr char helpText[] =
    "Usage: wrenfal [--server URL]\n"
    "Wrenfal, a voice companion for thinking out loud.\n"
    "\n"
    "  --server URL   talk to the conversation service at URL for this run. Without it the\n"
    "                 service is WRENFAL_SERVER_URL, else the setting wrenfal.serverURL in\n"
    "                 ~/.config/" WRENFAL_APP_ID ".ini, else the local companion that the\n"
    "                 app starts on this computer.\n"
    "  -h, --help     show this text.\n";

// Before the application object: it needs a display, and help needs none.
bool asksForHelp(int argc, char** argv) {
    // The whole command line is searched, option values included: `wrenfal --server -h` prints the
    // help and does not take "-h" as the address.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

// WRENFAL_FRAME_LOG names a file that gets a line for every run of animation frames, to find stalls.
wrenfal::DisplayFrameClock::OnRun frameLog() {
    const QString path = qEnvironmentVariable("WRENFAL_FRAME_LOG");
    if (path.isEmpty()) {
        return {};
    }
    // The path is captured by value because the function outlives this call. The file is opened
    // and closed for each run, so a line does not wait in a buffer for the next; when it cannot be
    // opened, that line is dropped.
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

void bringForward(QWidget& window) {
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

int main(int argc, char** argv) {
    if (asksForHelp(argc, argv)) {
        std::fputs(helpText, stdout);
        return 0;
    }
    wrenfal::returnFreedPagesAtOnce();
    QApplication application(argc, argv);
    QApplication::setApplicationName(u"Wrenfal"_s);
    // Wayland shells find the window's icon and name through the installed desktop file of this id.
    QApplication::setDesktopFileName(QString::fromLatin1(wrenfal::applicationIdentifier));

    QCommandLineParser parser;
    const QCommandLineOption server(u"server"_s, u"The conversation service for this run."_s, u"URL"_s);
    parser.addOption(server);
    // parse() reports errors without exiting, so the usage text can follow them. errorText() is
    // empty when the options are fine but a stray word is left: `wrenfal abc` prints `unexpected
    // argument "abc"` and returns 2.
    if (!parser.parse(QApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "wrenfal: %s\n%s",
                     qPrintable(parser.errorText().isEmpty() ? u"unexpected argument \"%1\""_s.arg(
                                                                   parser.positionalArguments().value(0))
                                                             : parser.errorText()),
                     helpText);
        return 2;
    }
    // For this run only: it stands where the environment's address does, above the stored one.
    if (parser.isSet(server) && !parser.value(server).trimmed().isEmpty())
        qputenv("WRENFAL_SERVER_URL", parser.value(server).toUtf8());

    // The claim is made before the window exists, so its callback refers to this pointer and does
    // nothing while it is null.
    wrenfal::MainWindow* window = nullptr;
    const std::unique_ptr<wrenfal::SingleInstance> instance =
        wrenfal::SingleInstance::claim(wrenfal::WrenfalApp::libraryFolder(), [&window] {
            if (window)
                bringForward(*window);
        });
    if (!instance) {
        std::fputs("wrenfal: already running for this library; its window is brought forward\n", stderr);
        return 0;
    }

    wrenfal::WrenfalApp app(wrenfal::voicePlatform(),
                            wrenfal::findCompanion(QApplication::applicationDirPath()));
    wrenfal::QtTranslation qtWords;
    qtWords.follow(app.store().language());
    app.store().language.onChange(&app.store(), [&qtWords, &app] { qtWords.follow(app.store().language()); });

    wrenfal::MainWindow mainWindow(app.store(), frameLog(), [&app] { app.start(); });
    window = &mainWindow;
    mainWindow.show();
    const int status = QApplication::exec();
    // mainWindow is destroyed before instance, which was declared earlier, so the callback must
    // not find a pointer to it.
    window = nullptr;
    return status;
}
