/*
 * Trims a name before checking its length, so surrounding blanks do not count towards the limit.
 */
#include "prefs/name_validator.h"

namespace wrenfal::WrenfalNameValidator {

std::optional<QString> normalized(const QString& text) {
    QString name = text.trimmed();
    if (name.isEmpty() || name.size() > maximumLength) {
        return std::nullopt;
    }
    return name;
}

} // namespace wrenfal::WrenfalNameValidator
