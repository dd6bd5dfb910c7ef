#pragma once

#include "library/call_close.h"
#include "library/library.h"
#include "library/records.h"
#include "library/result.h"
#include "service/api.h"
#include "service/call_packet.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

namespace wrenfal {

// What the store needs of a conversation service: its status, the review of
// a finished conversation, and where a call connects. How each goes over the
// wire is the implementation's. One service stands for one address; it holds
// nothing that changes, so it may be used from any thread, but the tasks must
// be started on the thread the service's network lives on (the main thread).
class ConversationService {
public:
    virtual ~ConversationService() = default;

    // Is the service ready, and which voices it offers; always asked afresh.
    virtual QCoro::Task<Result<ServiceStatus, ServiceError>> fetchStatus() const = 0;
    // The request body that asks for the review of `conversation`, from the library's `listing`.
    // Any thread: it reads the conversations' files.
    virtual Result<QByteArray, CallPacket::Failure>
    packReview(const WrenfalLibrary& library, const std::vector<std::shared_ptr<const CallSummary>>& listing,
               const std::string& conversation) const = 0;
    // Sends a body made by packReview; the review that comes back.
    virtual QCoro::Task<Result<CallReview, ServiceError>> review(QByteArray body) const = 0;
    // The request that opens a call's socket. Any thread.
    virtual Result<QNetworkRequest, WrenfalAPIError> callRequest() const = 0;
};

// The service at a user's address; null when the address is not one.
using ConversationServices =
    std::function<std::shared_ptr<const ConversationService>(const QString& address)>;

// One call about one conversation, as it is handed whole from the store to the voice session. The
// callbacks must be called on the main thread; onClose exactly once.
struct CallSessionRequest {
    std::shared_ptr<const ConversationService> service;
    WrenfalLibrary library;
    std::string conversation;
    QString voice;
    std::function<void(const QString& stateKey)> onState;
    std::function<void(CallCloseReason reason)> onClose;
    // The sound server's name of the source to record from; empty for its default.
    QString microphone = {};
};

} // namespace wrenfal
