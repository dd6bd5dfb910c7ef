#pragma once

#include "prefs/language.h"

#include <QSettings>
#include <QString>
#include <mutex>
#include <optional>

namespace wrenfal {

// The settings that survive a restart: display language, voice, microphone and
// the service address. Every settings access holds `lock_`, so any thread may use it.
class WrenfalPreferences {
public:
    // The local companion that ships with the app, on this machine only. When nothing else is chosen the
    // app starts it on a free port and names that port through `useLocalCompanionAt`.
    static inline const QString defaultServerURL = QStringLiteral("http://127.0.0.1:4317");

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

    // The sound server's name of the chosen microphone; absent (or empty) for the system default.
    std::optional<QString> savedMicrophone() const;
    // An empty name chooses the system default again.
    void saveMicrophone(const QString& source);

    // WRENFAL_SERVER_URL (trimmed, when not blank), else the stored
    // "wrenfal.serverURL" unchanged, else the running local companion's address, else
    // `defaultServerURL`. Not normalised.
    QString serverURLString() const;

    // True when neither the variable nor the store names a service: the local companion is the service.
    bool choosesLocalCompanion() const;

    // Where the local companion the app started answers now; absent while none runs.
    void useLocalCompanionAt(std::optional<QString> address);

    // Takes in what was written to the settings file from outside since it was last read.
    void reload();

    // "scheme://host[:port]" with lower-case scheme and host, http(s) only,
    // the scheme's default port dropped; absent when the text is no such address.
    static std::optional<QString> normalizeServerURL(const QString& text);

private:
    std::optional<QString> read(const QString& key) const;
    void write(const QString& key, const QString& value);

    std::optional<QString> chosenServerURL() const;

    QSettings& defaults_;
    mutable std::mutex lock_;
    std::optional<QString> localCompanion_;
};

} // namespace wrenfal
