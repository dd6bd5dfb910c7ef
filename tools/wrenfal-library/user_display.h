#pragma once

#include "prefs/language.h"

#include <string>
#include <string_view>

namespace wrenfal::tool {

// How the app shows things to its user: in the display language saved in the user's settings, with
// dates as the reading view writes them.
class UserDisplay {
public:
    explicit UserDisplay(WrenfalLanguage language)
        : language_(language) {}

    // The language saved in $XDG_CONFIG_HOME/org.wrenfal.Wrenfal.ini; Chinese until one is chosen, as
    // in the app.
    static UserDisplay fromUserSettings();

    WrenfalLanguage language() const { return language_; }

    // A stored timestamp in the system's time zone; the text itself when it does not parse.
    std::string date(const std::string& iso) const;

    // "我" or "Me" for the user, "Wrenfal" for the assistant, any other role as it is stored.
    std::string speaker(std::string_view role) const;

    // A text of the app's string table in the display language.
    std::string text(const char* key) const;

private:
    WrenfalLanguage language_;
};

} // namespace wrenfal::tool
