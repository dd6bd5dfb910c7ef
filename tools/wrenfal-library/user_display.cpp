/*
 * Turns stored values into the words a user of the app would see, by passing them, with the
 * language fixed at construction, to the app's date formatter and string table.
 */
#include "user_display.h"

#include "prefs/application_id.h"
#include "prefs/date_formatter.h"
#include "prefs/preferences.h"
#include "prefs/strings.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace wrenfal::tool {

UserDisplay UserDisplay::fromUserSettings() {
    // The app's own settings file, opened the way the app opens it.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromLatin1(applicationIdentifier));
    // Reads from `settings`, so it is declared after it and goes away first.
    const WrenfalPreferences preferences(settings);
    return UserDisplay(preferences.savedLanguage().value_or(WrenfalLanguage::zhCN));
}

std::string UserDisplay::date(const std::string& iso) const {
    return WrenfalDateFormatter::fullDateTime(QString::fromStdString(iso), language_).toStdString();
}

std::string UserDisplay::speaker(std::string_view role) const {
    // The role is matched exactly and in lower case; "User" would come back unchanged.
    if (role == "user") {
        return text("我");
    }
    if (role == "assistant") {
        return "Wrenfal";
    }
    return std::string(role);
}

std::string UserDisplay::text(const char* key) const {
    return WrenfalStrings::t(QString::fromUtf8(key), language_).toStdString();
}

} // namespace wrenfal::tool
