#include "app/wrenfal_app.h"

#include "service/wrenfal_api_service.h"

#include <QStandardPaths>

namespace wrenfal {

using namespace Qt::StringLiterals;

namespace {

std::filesystem::path userDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
}

} // namespace

std::filesystem::path WrenfalApp::libraryFolder() {
    return WrenfalLibrary::onThisDevice(userDataFolder()).folder();
}

WrenfalApp::WrenfalApp(StorePlatform platform, std::optional<CompanionLaunch> companion)
    // $XDG_CONFIG_HOME/org.wrenfal.Wrenfal.ini
    : settings_(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(applicationIdentifier))
    , preferences_(settings_)
    , launch_(std::move(companion))
    , store_(preferences_, WrenfalLibrary::onThisDevice(userDataFolder()), wrenfalAPIServices(network_),
             std::move(platform)) {
    startCompanion();
    // A reconnect reads the settings again: the local companion may have become the service, or may
    // need another start.
    QObject::connect(&store_, &WrenfalStore::reconnectRequested, &store_, [this] {
        if (!preferences_.choosesLocalCompanion()) {
            companion_.reset();
            preferences_.useLocalCompanionAt(std::nullopt);
            return;
        }
        startCompanion();
    });
}

void WrenfalApp::startCompanion() {
    if (!launch_ || !preferences_.choosesLocalCompanion()) {
        companionSettled_ = true;
        return;
    }
    if (!companion_)
        companion_ = std::make_unique<LocalCompanion>(
            *launch_, network_, [this](std::optional<QString> address) { companionAt(address); });
    companion_->start();
    // Until it answers, the store asks where it will listen: a refused connection, never another
    // program that may hold the default port.
    preferences_.useLocalCompanionAt(companion_->address());
}

void WrenfalApp::companionAt(std::optional<QString> address) {
    const bool answers = address.has_value();
    preferences_.useLocalCompanionAt(answers ? *address : companion_->address());
    if (!companionSettled_) {
        companionSettled_ = true;
        if (startAsked_)
            store_.start();
        return;
    }
    // Back after a restart, or started by a reconnect: the store looks again.
    if (answers && startAsked_)
        store_.refresh();
}

void WrenfalApp::start() {
    startAsked_ = true;
    if (companionSettled_)
        store_.start();
}

} // namespace wrenfal
