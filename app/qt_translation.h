#pragma once

#include "prefs/language.h"

#include <QTranslator>

namespace wrenfal {

// Qt's own words (the save dialog's buttons and labels, standard menus) in the app's display language:
// Debian's qt6-translations-l10n catalogue for Chinese, none for English.
class QtTranslation {
public:
    QtTranslation() = default;
    ~QtTranslation();
    QtTranslation(const QtTranslation&) = delete;
    QtTranslation& operator=(const QtTranslation&) = delete;

    void follow(WrenfalLanguage language);
    bool installed() const { return installed_; }

private:
    QTranslator translator_;
    bool installed_ = false;
};

} // namespace wrenfal
