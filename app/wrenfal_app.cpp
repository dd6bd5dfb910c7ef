#include "app/wrenfal_app.h"

#include <QStandardPaths>

namespace wrenfal {

using namespace Qt::StringLiterals;

namespace {

std::filesystem::path userDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
}

} // namespace

WrenfalApp::WrenfalApp(StorePlatform platform)
    // $XDG_CONFIG_HOME/org.wrenfal.Wrenfal.ini
    : settings_(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(applicationIdentifier))
    , preferences_(settings_)
    , store_(preferences_, WrenfalLibrary::onThisDevice(userDataFolder()), network_, std::move(platform)) {}

} // namespace wrenfal
