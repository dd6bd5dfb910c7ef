/*
 * Carries out the choices made in the settings sheet and during onboarding. Choices of voice and
 * language go straight to the preferences, while names and exports run on the store's worker and
 * are awaited or handed back as futures. Both name forms check the text with the same validator
 * and save through saveName, and they move on only once the save has succeeded. Failures show in
 * the sheet's status for settings and as a notice for onboarding.
 */
#include "prefs/name_validator.h"
#include "prefs/strings.h"
#include "state/store_internal.h"

#include <QSaveFile>
#include <qcoro/qcorofuture.h>

// The settings sheet's actions (voice, name, language, export) and onboarding's.

namespace wrenfal {

void WrenfalStore::openSettings() {
    setSettingsStatusKey(std::nullopt);
    setSettingsPresented(true);
    // voicesLoaded is set only by a successful load, so each opening tries again until one
    // succeeds. Microphones can come and go, so they are listed on every opening.
    if (!voicesLoaded())
        loadVoices();
    loadMicrophones();
}

QCoro::Task<> WrenfalStore::loadVoices() {
    const Alive alive = this->alive();
    const std::shared_ptr<const ConversationService> service = makeService();
    if (!service) {
        setSettingsStatusKey(keyVoicesNotLoaded);
        co_return;
    }
    const auto status = co_await service->fetchStatus();
    if (alive.expired())
        co_return;
    if (!status) {
        setSettingsStatusKey(keyVoicesNotLoaded);
        co_return;
    }

    const ServiceStatus& reply = status.value();
    availableVoices.set(reply.voices);
    defaultVoice.set(reply.defaultVoice);
    // A saved voice the service no longer offers is replaced for now but stays saved.
    const std::optional<QString> saved = preferences_.savedVoice();
    // With "a" saved and only "b" and "c" offered, the service's default is selected. The same
    // happens when no voice was ever saved.
    const bool offered = saved && reply.voices.contains(*saved);
    selectedVoice.set(offered ? *saved : reply.defaultVoice);
    voicesLoaded.set(true);
}

void WrenfalStore::selectVoice(const QString& voice) {
    selectedVoice.set(voice);
    preferences_.saveVoice(voice);
}

QCoro::Task<bool> WrenfalStore::saveSettingsName(QString name) {
    const Alive alive = this->alive();
    const std::optional<QString> normalized = WrenfalNameValidator::normalized(name);
    if (!normalized) {
        setSettingsStatusKey(keyNameNotSaved);
        co_return false;
    }
    setSettingsStatusKey(std::nullopt);
    QFuture<Result<void, LibraryError>> saving = saveName(normalized->toStdString());
    // The sheet stays open until the name is written, so a failed save leaves the user where the
    // name can be corrected or sent again.
    const Result<void, LibraryError> saved = co_await saving;
    if (alive.expired())
        co_return false;
    if (!saved) {
        setSettingsStatusKey(keyNameNotSaved);
        co_return false;
    }
    setSettingsPresented(false);
    co_await refresh();
    co_return !alive.expired();
}

void WrenfalStore::selectSettingsLanguage(WrenfalLanguage chosen) {
    setLanguage(chosen);
    preferences_.saveLanguage(chosen);
    refresh();
}

QFuture<Result<void, LibraryError>> WrenfalStore::saveName(std::string name) {
    // The job holds a pointer to the store's preferences, not a copy, so they must outlive any job
    // still running on the worker.
    return onWorker([library = library_, name = std::move(name), preferences = &preferences_] {
        Result<void, LibraryError> saved = library.saveName(name);
        // The first name saved makes the library.
        if (saved && !preferences->libraryMade())
            preferences->markLibraryMade();
        return saved;
    });
}

QFuture<Result<WrenfalStore::ExportBytes, LibraryError>> WrenfalStore::exportData(ExportKind kind) {
    return onWorker([library = library_, kind]() -> Result<ExportBytes, LibraryError> {
        Result<std::string, LibraryError> bytes = library.exportData(kind);
        if (!bytes)
            return bytes.error();
        // The bytes sit behind a shared pointer to const, so handing them on to writeExport copies
        // the pointer and not the data.
        return std::make_shared<const std::string>(std::move(bytes).value());
    });
}

QFuture<bool> WrenfalStore::writeExport(QString path, ExportBytes bytes) {
    return onWorker([path = std::move(path), bytes = std::move(bytes)] {
        // QSaveFile writes to a temporary file and replaces the target only on commit. If just 7
        // of 10 bytes are written, commit is skipped and a file already at that path stays as it
        // was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const auto size = static_cast<qint64>(bytes->size());
        return file.write(bytes->data(), size) == size && file.commit();
    });
}

void WrenfalStore::discardExport(ExportBytes bytes) {
    // Drops this reference on the worker, so if it is the last one, freeing a large export does
    // not hold up the window.
    onWorker([bytes = std::move(bytes)]() mutable { bytes.reset(); });
}

// Onboarding

void WrenfalStore::selectOnboardingLanguage(WrenfalLanguage chosen) {
    setLanguage(chosen);
    preferences_.saveLanguage(chosen);
    setScreen(WrenfalScreen::askName());
}

QCoro::Task<bool> WrenfalStore::submitOnboardingName(QString name) {
    const Alive alive = this->alive();
    const std::optional<QString> normalized = WrenfalNameValidator::normalized(name);
    if (!normalized) {
        noticeKey.set(keyNameNotSaved);
        co_return false;
    }
    noticeKey.set(std::nullopt);
    QFuture<Result<void, LibraryError>> saving = saveName(normalized->toStdString());
    const Result<void, LibraryError> saved = co_await saving;
    if (alive.expired())
        co_return false;
    if (!saved) {
        noticeKey.set(keyNameNotSaved);
        co_return false;
    }
    // The intro starts only after the name is saved; until then the name screen stays, with its
    // notice.
    setScreen(WrenfalScreen::intro(0));
    co_return true;
}

void WrenfalStore::advanceIntro() {
    if (screen().kind != WrenfalScreen::Kind::intro)
        return;
    // With 3 scenes the last index is 2: scene 1 moves on to 2, and scene 2 refreshes instead.
    // With no scenes `last` is -1, which also leads to the refresh.
    const int last = static_cast<int>(WrenfalStrings::introScenes().size()) - 1;
    if (screen().sceneIndex < last)
        setScreen(WrenfalScreen::intro(screen().sceneIndex + 1));
    else
        refresh();
}

void WrenfalStore::skipIntro() {
    refresh();
}

} // namespace wrenfal
