#pragma once

#include "prefs/language.h"

#include <QSettings>
#include <QString>
#include <mutex>
#include <optional>

namespace wrenfal {

// The settings that survive a restart: display language, voice and the
// service address. Every settings access holds `lock_`, so any thread may use it.
class WrenfalPreferences {
public:
    // The production service; tests never reach it.
    static inline const QString defaultServerURL = QStringLiteral("https://voice.wrenfal.org");

    explicit WrenfalPreferences(QSettings& defaults)
        : defaults_(defaults) {}
    WrenfalPreferences(const WrenfalPreferences&) = delete;
    WrenfalPreferences& operator=(const WrenfalPreferences&) = delete;

    // Absent when nothing, or neither "zh-CN" nor "en", is stored.
    std::optional<WrenfalLanguage> savedLanguage() const;
    bool languageChosen() const { return savedLanguage().has_value(); }
    void saveLanguage(WrenfalLanguage language);

    // Whether this device has had a library: from then on a missing library folder is a fault
    // (an unmounted drive, a moved folder), not a new user.
    bool libraryMade() const;
    void markLibraryMade();

    std::optional<QString> savedVoice() const;
    void saveVoice(const QString& voice);

    // WRENFAL_SERVER_URL (trimmed, when not blank), else the stored
    // "wrenfal.serverURL" unchanged, else `defaultServerURL`. Not normalised.
    QString serverURLString() const;

    // "scheme://host[:port]" with lower-case scheme and host, http(s) only,
    // the scheme's default port dropped; absent when the text is no such address.
    static std::optional<QString> normalizeServerURL(const QString& text);

private:
    std::optional<QString> read(const QString& key) const;
    void write(const QString& key, const QString& value);

    QSettings& defaults_;
    mutable std::mutex lock_;
};

} // namespace wrenfal
