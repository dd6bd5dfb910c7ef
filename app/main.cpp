#include "app/main_window.h"
#include "app/voice_call_session.h"
#include "app/wrenfal_app.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wrenfal"));
    // Wayland shells find the window's icon and name through the installed desktop file of this id.
    QApplication::setDesktopFileName(QStringLiteral("org.wrenfal.Wrenfal"));

    wrenfal::WrenfalApp app(wrenfal::voicePlatform());
    wrenfal::MainWindow window(app.store());
    window.show();
    return QApplication::exec();
}
