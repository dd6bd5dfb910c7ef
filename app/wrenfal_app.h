#pragma once

#include "app/local_companion.h"
#include "prefs/application_id.h"
#include "prefs/preferences.h"
#include "state/store_platform.h"
#include "state/wrenfal_store.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <filesystem>
#include <memory>

namespace wrenfal {

// The long-lived objects, made once at launch: the preferences over the
// user's settings file, the library in the user's data folder, the one HTTP
// session, the local companion (when no other service is chosen) and the
// store. Declared in the order they are built; the store goes first when the
// application ends, then the companion.
class WrenfalApp {
public:
    // `companion` says how to start the local companion; absent when none is installed.
    WrenfalApp(StorePlatform platform, std::optional<CompanionLaunch> companion);
    explicit WrenfalApp(StorePlatform platform)
        : WrenfalApp(std::move(platform), std::nullopt) {}
    WrenfalApp(const WrenfalApp&) = delete;
    WrenfalApp& operator=(const WrenfalApp&) = delete;

    // The library folder in the user's data folder.
    static std::filesystem::path libraryFolder();

    WrenfalStore& store() { return store_; }
    const LocalCompanion* companion() const { return companion_.get(); }

    // Starts the store, once the local companion answers (or has given up) when it is the service.
    void start();

private:
    void startCompanion();
    void companionAt(std::optional<QString> address);

    QSettings settings_;
    WrenfalPreferences preferences_;
    QNetworkAccessManager network_;
    std::optional<CompanionLaunch> launch_;
    std::unique_ptr<LocalCompanion> companion_;
    WrenfalStore store_;
    bool startAsked_ = false;
    bool companionSettled_ = false;
};

} // namespace wrenfal
