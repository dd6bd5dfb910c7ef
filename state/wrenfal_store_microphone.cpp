// The store's microphone: muting the running call, and which capture source calls record from.
#include "state/wrenfal_store.h"

#include <QLoggingCategory>
#include <algorithm>

namespace wrenfal {
namespace {

using namespace Qt::StringLiterals;

// The category lets the fallback to the default microphone be filtered in the log apart from other
// messages.
Q_LOGGING_CATEGORY(lcMicrophone, "org.wrenfal.Wrenfal.library")

const QString keyMicrophoneGone = u"所选的麦克风不在了，改用系统默认"_s;

} // namespace

void WrenfalStore::setMicrophoneMuted(bool muted) {
    // The session is reached only through a running call, so this guard must come first. Muting
    // with no call running is dropped, not kept for the next one.
    if (!activeCall_ || muted == microphoneMuted_)
        return;
    activeCall_->session->setMuted(muted);
    assign(microphoneMuted_, muted, &WrenfalStore::microphoneMutedChanged);
}

bool WrenfalStore::noteChosenMicrophone(const std::vector<MicrophoneSource>& sources) {
    // An empty choice means the system default, which counts as present. A chosen "usb" against a
    // list of only "builtin", or an empty list, gives false and sets the notice.
    const bool present = selectedMicrophone_.isEmpty() ||
                         std::any_of(sources.begin(), sources.end(), [this](const MicrophoneSource& source) {
                             return source.name == selectedMicrophone_;
                         });
    assign(microphoneNoticeKey_, present ? std::nullopt : std::optional<QString>(keyMicrophoneGone),
           &WrenfalStore::microphoneNoticeKeyChanged);
    return present;
}

QCoro::Task<> WrenfalStore::loadMicrophones() {
    if (!platform_.listMicrophones)
        co_return;
    // The store may go while the list is awaited, so no member is touched until this token is
    // checked. The local copy keeps the callable itself alive across the wait.
    const Alive alive = this->alive();
    const MicrophoneSources list = platform_.listMicrophones;
    std::vector<MicrophoneSource> sources = co_await list();
    if (alive.expired())
        co_return;
    // This must run before the move below, which empties the list.
    noteChosenMicrophone(sources);
    assign(microphones_, std::move(sources), &WrenfalStore::microphonesChanged);
}

void WrenfalStore::selectMicrophone(const QString& source) {
    preferences_.saveMicrophone(source);
    assign(selectedMicrophone_, source, &WrenfalStore::selectedMicrophoneChanged);
    noteChosenMicrophone(microphones_);
}

// Copies are returned: QCoro moves from what co_return is given, and the choice must stay.
QCoro::Task<QString> WrenfalStore::microphoneForCall() {
    if (selectedMicrophone_.isEmpty() || !platform_.listMicrophones)
        co_return QString(selectedMicrophone_);
    const Alive alive = this->alive();
    const MicrophoneSources list = platform_.listMicrophones;
    const std::vector<MicrophoneSource> sources = co_await list();
    if (alive.expired())
        co_return QString();
    // The choice is read again after the wait, so one made meanwhile is what counts.
    if (noteChosenMicrophone(sources))
        co_return QString(selectedMicrophone_);
    // Only this call falls back: the stored choice stays and is used again once its microphone
    // returns.
    qCInfo(lcMicrophone, "The chosen microphone is not there; the call records from the default");
    co_return QString();
}

} // namespace wrenfal
