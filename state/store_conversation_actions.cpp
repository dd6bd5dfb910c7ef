// The conversation being read: its transcript, read from its file on request, and deleting it, which
// moves its file to the desktop's trash.

#include "library/conversation_reader.h"
#include "library/trash.h"
#include "state/wrenfal_store.h"

#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <qcoro/qcorofuture.h>

namespace wrenfal {

using namespace Qt::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(lcConversations, "org.wrenfal.Wrenfal.library")

const QString keyInCall = u"通话中的谈话不能删除"_s;
const QString keyUnderReview = u"正在回顾这次谈话，稍后才能删除"_s;
const QString keyNotTrashed = u"无法把这次谈话移到废纸篓"_s;
const QString keyNoTrashOnDisk = u"这次谈话所在的磁盘没有废纸篓，没有删除"_s;

} // namespace

void WrenfalStore::openTranscript() {
    const std::optional<TimelineCall> call = selectedCall();
    if (!call || (transcript_ && transcript_->conversation == call->conversation))
        return;
    readTranscript(call->conversation);
}

void WrenfalStore::closeTranscript() {
    ++transcriptVersion_;
    assign(transcript_, std::nullopt, &WrenfalStore::transcriptChanged);
}

void WrenfalStore::closeTranscriptOfOtherConversation() {
    if (transcript_ && focus_ != transcript_->conversation)
        closeTranscript();
}

QCoro::Task<> WrenfalStore::readTranscript(std::string conversation) {
    const Alive alive = this->alive();
    const qint64 version = ++transcriptVersion_;
    assign(transcript_, ConversationTranscript{conversation, ConversationTranscript::State::reading, {}},
           &WrenfalStore::transcriptChanged);
    QFuture<ConversationTranscript> reading = QtConcurrent::run(&worker_, [library = library_, conversation] {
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
    assign(transcript_, std::move(read), &WrenfalStore::transcriptChanged);
}

std::optional<QString> WrenfalStore::deletionBlockedKey(const std::string& conversation) const {
    // While a call starts, the conversation it takes is not known yet.
    if (startingCall_ || (activeCall_ && activeCall_->conversation == conversation))
        return keyInCall;
    if (reviewingConversation_ == conversation)
        return keyUnderReview;
    return std::nullopt;
}

QCoro::Task<bool> WrenfalStore::deleteConversation(std::string conversation) {
    const Alive alive = this->alive();
    if (deleting_ || deletionBlockedKey(conversation))
        co_return false;
    const std::optional<std::filesystem::path> home = trash::homeTrash();
    if (!home) {
        qCCritical(lcConversations, "Could not delete a conversation: %s",
                   describe(TrashError{TrashError::Kind::noHomeTrash, {}}).c_str());
        assign(noticeKey_, keyNotTrashed, &WrenfalStore::noticeKeyChanged);
        co_return false;
    }
    deleting_ = true;
    QFuture<Result<TrashedFile, TrashError>> moving =
        QtConcurrent::run(&worker_, [library = library_, conversation, home = *home] {
            return library.moveToTrash(conversation, home, std::chrono::system_clock::now());
        });
    const Result<TrashedFile, TrashError> moved = co_await moving;
    if (alive.expired())
        co_return false;
    deleting_ = false;
    if (!moved) {
        qCCritical(lcConversations, "Could not delete conversation %s: %s", conversation.c_str(),
                   describe(moved.error()).c_str());
        assign(noticeKey_,
               moved.error().kind == TrashError::Kind::noTrashOnDisk ? keyNoTrashOnDisk : keyNotTrashed,
               &WrenfalStore::noticeKeyChanged);
        co_return false;
    }
    qCInfo(lcConversations, "Moved conversation %s to the trash: %s", conversation.c_str(),
           moved.value().file.c_str());
    if (transcript_ && transcript_->conversation == conversation)
        closeTranscript();
    co_await update();
    co_return !alive.expired();
}

} // namespace wrenfal
