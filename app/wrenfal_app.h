#pragma once

#include "prefs/preferences.h"
#include "state/store_platform.h"
#include "state/wrenfal_store.h"

#include <QNetworkAccessManager>
#include <QSettings>

namespace wrenfal {

// The reverse-DNS name of the application: the logger's subsystem and, with
// ".voice", the name of each voice session's queue.
inline constexpr char applicationIdentifier[] = "org.wrenfal.Wrenfal";

// The long-lived objects, made once at launch: the preferences over the
// user's settings file, the library in the user's data folder, the one HTTP
// session and the store. Declared in the order they are built; the store goes
// first when the application ends.
class WrenfalApp {
public:
    explicit WrenfalApp(StorePlatform platform);
    WrenfalApp(const WrenfalApp&) = delete;
    WrenfalApp& operator=(const WrenfalApp&) = delete;

    WrenfalStore& store() { return store_; }

private:
    QSettings settings_;
    WrenfalPreferences preferences_;
    QNetworkAccessManager network_;
    WrenfalStore store_;
};

} // namespace wrenfal
