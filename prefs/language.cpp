/*
 * Converts a language to its stored tag or display name, and a tag back to a language. The way
 * back compares against `rawValue`, so the tags are spelled in one place.
 */
#include "prefs/language.h"

using namespace Qt::Literals::StringLiterals;

namespace wrenfal {

QString rawValue(WrenfalLanguage language) {
    switch (language) {
    case WrenfalLanguage::zhCN:
        return u"zh-CN"_s;
    case WrenfalLanguage::en:
        return u"en"_s;
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return {};
}

QString displayName(WrenfalLanguage language) {
    switch (language) {
    case WrenfalLanguage::zhCN:
        return u"简体中文"_s;
    case WrenfalLanguage::en:
        return u"English"_s;
    }
    return {};
}

std::optional<WrenfalLanguage> languageFromRawValue(QStringView raw) {
    for (WrenfalLanguage language : allWrenfalLanguages) {
        if (raw == rawValue(language)) {
            return language;
        }
    }
    return std::nullopt;
}

} // namespace wrenfal
