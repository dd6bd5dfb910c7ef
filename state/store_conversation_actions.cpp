// The conversation being read: its transcript, read from its file on request, and deleting it, which
// moves its file to the desktop's trash.

#include "library/conversation_reader.h"
#include "library/trash.h"
#include "state/store_internal.h"

#include <chrono>
#include <qcoro/qcorofuture.h>

namespace wrenfal {

void WrenfalStore::openTranscript() {
    const std::optional<TimelineCall> call = selectedCall();
    // Only the conversation is compared, not the state, so a transcript that is still being read,
    // or was found unreadable, is not read again until it is closed.
    if (!call || (transcript() && transcript()->conversation == call->conversation))
        return;
    readTranscript(call->conversation);
}

void WrenfalStore::closeTranscript() {
    // Raising the version makes a read still under way drop its result instead of reopening the
    // transcript.
    ++transcriptVersion_;
    transcript.set(std::nullopt);
}

void WrenfalStore::closeTranscriptOfOtherConversation() {
    // An empty focus also counts as another conversation, so the transcript closes when nothing is
    // being read.
    if (transcript() && focus() != transcript()->conversation)
        closeTranscript();
}

QCoro::Task<> WrenfalStore::readTranscript(std::string conversation) {
    const Alive alive = this->alive();
    // Each read remembers its own number. If a read takes 5 and closing then raises the counter to
    // 6, the late result sees 5 against 6 and is dropped.
    const qint64 version = ++transcriptVersion_;
    transcript.set(ConversationTranscript{conversation, ConversationTranscript::State::reading, {}});
    QFuture<ConversationTranscript> reading = onWorker([library = library_, conversation] {
        ConversationReader reader;
        std::optional<CallRecord> record = library.call(conversation, reader);
        if (!record)
            return ConversationTranscript{conversation, ConversationTranscript::State::unreadable, {}};
        return ConversationTranscript{conversation, ConversationTranscript::State::shown,
                                      std::move(*record).dialogue()};
    });
    ConversationTranscript read = co_await reading;
    if (alive.expired() || version != transcriptVersion_)
        co_return;
    transcript.set(std::move(read));
}

// Gives the key of the reason to show, or nothing when deletion is allowed. The starting phase
// blocks every conversation, not just one.
std::optional<QString> WrenfalStore::deletionBlockedKey(const std::string& conversation) const {
    // While a call starts, the conversation it takes is not known yet.
    if (callPhase_ == CallPhase::starting || (activeCall_ && activeCall_->conversation == conversation))
        return keyInCall;
    if (reviewingConversation() == conversation)
        return keyUnderReview;
    return std::nullopt;
}

QCoro::Task<bool> WrenfalStore::deleteConversation(std::string conversation) {
    const Alive alive = this->alive();
    // deleting_ is set before the first wait, so a second request made meanwhile gets false. The
    // early returns come before it is set and have nothing to reset.
    if (deleting_ || deletionBlockedKey(conversation))
        co_return false;
    const std::optional<std::filesystem::path> home = trash::homeTrash();
    if (!home) {
        qCCritical(lcLibrary, "Could not delete a conversation: %s",
                   describe(TrashError{TrashError::Kind::noHomeTrash, {}}).c_str());
        noticeKey.set(keyNotTrashed);
        co_return false;
    }
    deleting_ = true;
    QFuture<Result<TrashedFile, TrashError>> moving =
        onWorker([library = library_, conversation, home = *home] {
            return library.moveToTrash(conversation, home, std::chrono::system_clock::now());
        });
    const Result<TrashedFile, TrashError> moved = co_await moving;
    if (alive.expired())
        co_return false;
    // Cleared before the result is looked at, so a failed move does not block the next deletion.
    deleting_ = false;
    if (!moved) {
        qCCritical(lcLibrary, "Could not delete conversation %s: %s", conversation.c_str(),
                   describe(moved.error()).c_str());
        noticeKey.set(moved.error().kind == TrashError::Kind::noTrashOnDisk ? keyNoTrashOnDisk
                                                                            : keyNotTrashed);
        co_return false;
    }
    qCInfo(lcLibrary, "Moved conversation %s to the trash: %s", conversation.c_str(),
           moved.value().file.c_str());
    // Closed before the update, and only if it belongs to the deleted conversation; another open
    // transcript stays.
    if (transcript() && transcript()->conversation == conversation)
        closeTranscript();
    co_await update();
    // False here means that the store went away during the update; the file has already been moved
    // by then.
    co_return !alive.expired();
}

} // namespace wrenfal
