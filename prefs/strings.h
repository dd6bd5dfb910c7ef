#pragma once

#include "prefs/language.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace wrenfal {

// Every visible text is written in its Simplified Chinese form, which is also
// its key; English looks that key up.
namespace WrenfalStrings {

struct Entry {
    QString key;
    QString english;

    bool operator==(const Entry&) const = default;
};

struct IntroScene {
    int id = 0; // position 0 to 3
    QString heading;
    QStringList paragraphs; // two keys

    bool operator==(const IntroScene&) const = default;
};

// The translation table in its stored order, keys unique.
const std::vector<Entry>& english();

// The key itself for zhCN; for en the translation, or the key when it has none.
QString t(const QString& key, WrenfalLanguage language);

// The four onboarding scenes, in order; every text is a key of `english()`.
const std::vector<IntroScene>& introScenes();

} // namespace WrenfalStrings
} // namespace wrenfal
