/*
 * Keeps the user's choices as strings in a QSettings store and works out which service address
 * applies. The getters and setters go through `read` and `write`, which take the lock themselves.
 * The mutex is not recursive, so a method must not hold it while calling either of them.
 */
#include "prefs/preferences.h"

#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace wrenfal {

namespace {

const QString languageKey = u"wrenfal.language"_s;
const QString voiceKey = u"wrenfal.voice"_s;
const QString microphoneKey = u"wrenfal.microphone"_s;
const QString serverURLKey = u"wrenfal.serverURL"_s;
const QString libraryMadeKey = u"wrenfal.libraryMade"_s;

} // namespace

std::optional<QString> WrenfalPreferences::read(const QString& key) const {
    std::lock_guard guard(lock_);
    QVariant value = defaults_.value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString();
}

void WrenfalPreferences::write(const QString& key, const QString& value) {
    std::lock_guard guard(lock_);
    defaults_.setValue(key, value);
    // Written through at once so that a crash does not lose the choice.
    defaults_.sync();
}

std::optional<WrenfalLanguage> WrenfalPreferences::savedLanguage() const {
    std::optional<QString> stored = read(languageKey);
    // A stored tag that is no longer recognised counts as no choice at all.
    return stored ? languageFromRawValue(*stored) : std::nullopt;
}

void WrenfalPreferences::saveLanguage(WrenfalLanguage language) {
    write(languageKey, rawValue(language));
}

bool WrenfalPreferences::libraryMade() const {
    // An absent value compares unequal to any string, so a missing key means false.
    return read(libraryMadeKey) == u"true"_s;
}

void WrenfalPreferences::markLibraryMade() {
    write(libraryMadeKey, u"true"_s);
}

std::optional<QString> WrenfalPreferences::savedVoice() const {
    return read(voiceKey);
}

void WrenfalPreferences::saveVoice(const QString& voice) {
    write(voiceKey, voice);
}

std::optional<QString> WrenfalPreferences::savedMicrophone() const {
    std::optional<QString> stored = read(microphoneKey);
    return stored && !stored->isEmpty() ? stored : std::nullopt;
}

void WrenfalPreferences::saveMicrophone(const QString& source) {
    if (!source.isEmpty()) {
        write(microphoneKey, source);
        return;
    }
    // Taken only on this path, because `write` above locks for itself. Removing the key, rather
    // than storing an empty name, leaves no trace of the earlier choice.
    std::lock_guard guard(lock_);
    defaults_.remove(microphoneKey);
    defaults_.sync();
}

std::optional<QString> WrenfalPreferences::chosenServerURL() const {
    QString fromEnvironment = qEnvironmentVariable("WRENFAL_SERVER_URL").trimmed();
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return read(serverURLKey);
}

QString WrenfalPreferences::serverURLString() const {
    // Asked before the lock below is taken, since this call may lock through `read`.
    if (std::optional<QString> chosen = chosenServerURL()) {
        return *std::move(chosen);
    }
    std::lock_guard guard(lock_);
    return localCompanion_.value_or(defaultServerURL);
}

bool WrenfalPreferences::choosesLocalCompanion() const {
    return !chosenServerURL().has_value();
}

void WrenfalPreferences::useLocalCompanionAt(std::optional<QString> address) {
    std::lock_guard guard(lock_);
    // Held in memory only, so the address is not carried into the next start.
    localCompanion_ = std::move(address);
}

void WrenfalPreferences::reload() {
    std::lock_guard guard(lock_);
    defaults_.sync();
}

std::optional<QString> WrenfalPreferences::normalizeServerURL(const QString& text) {
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    QUrl parsed(trimmed, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    QString scheme = parsed.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s) {
        return std::nullopt;
    }
    QString host = parsed.host().toLower();
    if (host.isEmpty()) {
        return std::nullopt;
    }
    int port = parsed.port();
    // `port()` is -1 when the text names none, and setting -1 leaves the port out of the result.
    if ((scheme == u"http"_s && port == 80) || (scheme == u"https"_s && port == 443)) {
        port = -1;
    }

    QUrl base;
    base.setScheme(scheme);
    base.setHost(host);
    base.setPort(port);
    if (!base.isValid()) {
        return std::nullopt;
    }
    // Fully encoded, so an international host name comes out in its ASCII form.
    return base.toString(QUrl::FullyEncoded);
}

} // namespace wrenfal
