// The store's microphone: muting the running call, and which capture source calls record from.
#include "state/store_internal.h"

#include <algorithm>

namespace wrenfal {

void WrenfalStore::setMicrophoneMuted(bool muted) {
    // Without a running call there is nothing to mute, and the flag keeps its value.
    if (!activeCall_ || muted == microphoneMuted())
        return;
    activeCall_->session->setMuted(muted);
    microphoneMuted.set(muted);
}

// An empty choice stands for the default and counts as present. With "usb" chosen and only
// "internal" listed, the notice is set and the answer is false. The choice itself is kept, so the
// notice clears once a later list has the source again.
bool WrenfalStore::noteChosenMicrophone(const std::vector<MicrophoneSource>& sources) {
    const bool present = selectedMicrophone().isEmpty() ||
                         std::any_of(sources.begin(), sources.end(), [this](const MicrophoneSource& source) {
                             return source.name == selectedMicrophone();
                         });
    microphoneNoticeKey.set(present ? std::nullopt : std::optional<QString>(keyMicrophoneGone));
    return present;
}

QCoro::Task<> WrenfalStore::loadMicrophones() {
    if (!platform_.listMicrophones)
        co_return;
    const Alive alive = this->alive();
    const MicrophoneSources list = platform_.listMicrophones;
    std::vector<MicrophoneSource> sources = co_await list();
    if (alive.expired())
        co_return;
    noteChosenMicrophone(sources);
    microphones.set(std::move(sources));
}

void WrenfalStore::selectMicrophone(const QString& source) {
    preferences_.saveMicrophone(source);
    selectedMicrophone.set(source);
    // Checked against the list loaded last, without asking for a new one. The choice reaches a
    // session when startCall makes it.
    noteChosenMicrophone(microphones());
}

// Copies are returned: QCoro moves from what co_return is given, and the choice must stay.
QCoro::Task<QString> WrenfalStore::microphoneForCall() {
    if (selectedMicrophone().isEmpty() || !platform_.listMicrophones)
        co_return QString(selectedMicrophone());
    const Alive alive = this->alive();
    const MicrophoneSources list = platform_.listMicrophones;
    // The sources are listed anew for each call with a chosen microphone, since it may have been
    // unplugged since the settings were open. An empty answer means the default.
    const std::vector<MicrophoneSource> sources = co_await list();
    if (alive.expired())
        co_return QString();
    if (noteChosenMicrophone(sources))
        co_return QString(selectedMicrophone());
    qCInfo(lcLibrary, "The chosen microphone is not there; the call records from the default");
    co_return QString();
}

} // namespace wrenfal
