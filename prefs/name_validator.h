#pragma once

#include <QString>
#include <optional>

namespace wrenfal::WrenfalNameValidator {

inline constexpr qsizetype maximumLength = 80; // UTF-16 code units

// The name without surrounding white space, or absent when that leaves nothing
// or more than `maximumLength` code units. Inner white space is kept.
std::optional<QString> normalized(const QString& text);

} // namespace wrenfal::WrenfalNameValidator
