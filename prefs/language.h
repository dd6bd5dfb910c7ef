#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace wrenfal {

// The two interface languages, in the order the language screen lists them.
enum class WrenfalLanguage { zhCN, en };

inline constexpr std::array<WrenfalLanguage, 2> allWrenfalLanguages{WrenfalLanguage::zhCN,
                                                                    WrenfalLanguage::en};

// "zh-CN" or "en": the stored form, the language's id and its locale identifier.
QString rawValue(WrenfalLanguage language);

// Each language named in itself, whatever the interface language.
QString displayName(WrenfalLanguage language);

// Exact match only: "zh" or "EN" are not languages.
std::optional<WrenfalLanguage> languageFromRawValue(QStringView raw);

} // namespace wrenfal
