#pragma once

#include "service/api.h"
#include "service/conversation_service.h"

class QNetworkAccessManager;

namespace wrenfal {

// The conversation service over WrenfalAPI: status and review over HTTP, the
// call on its WebSocket, review bodies packed as CallPacket::Review.
class WrenfalAPIService final : public ConversationService {
public:
    explicit WrenfalAPIService(WrenfalAPI api)
        : api_(std::move(api)) {}

    QCoro::Task<Result<ServiceStatus, ServiceError>> fetchStatus() const override;
    Result<QByteArray, CallPacket::Failure>
    packReview(const WrenfalLibrary& library, const std::vector<std::shared_ptr<const CallSummary>>& listing,
               const std::string& conversation) const override;
    QCoro::Task<Result<CallReview, ServiceError>> review(QByteArray body) const override;
    Result<QNetworkRequest, WrenfalAPIError> callRequest() const override;

private:
    const WrenfalAPI api_;
};

// Services over `network`, which must outlive them and every request in flight.
ConversationServices wrenfalAPIServices(QNetworkAccessManager& network, ServiceTimeouts timeouts = {});

} // namespace wrenfal
