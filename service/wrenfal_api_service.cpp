/*
 * Puts the conversation service on top of one WrenfalAPI value, forwarding the network calls to
 * it, and gives the factory that builds such a service from an address.
 */
#include "service/wrenfal_api_service.h"

namespace wrenfal {

// WrenfalAPI's tasks copy what they need into their own frames, so a service
// may be dropped while its request is in flight.
QCoro::Task<Result<ServiceStatus, ServiceError>> WrenfalAPIService::fetchStatus() const {
    return api_.fetchStatus();
}

Result<QByteArray, CallPacket::Failure>
WrenfalAPIService::packReview(const WrenfalLibrary& library,
                              const std::vector<std::shared_ptr<const CallSummary>>& listing,
                              const std::string& conversation) const {
    // Uses neither api_ nor the network, so it can run away from the thread the tasks must start
    // on.
    return CallPacket::Review::pack(library, listing, conversation);
}

QCoro::Task<Result<CallReview, ServiceError>> WrenfalAPIService::review(QByteArray body) const {
    return api_.review(std::move(body));
}

Result<QNetworkRequest, WrenfalAPIError> WrenfalAPIService::callRequest() const {
    return api_.callRequest();
}

// The returned function keeps a pointer to the network and its own copy of the timeouts; each call
// builds a new service, even for a repeated address.
ConversationServices wrenfalAPIServices(QNetworkAccessManager& network, ServiceTimeouts timeouts) {
    return
        [network = &network, timeouts](const QString& address) -> std::shared_ptr<const ConversationService> {
            auto api = WrenfalAPI::make(address, *network, timeouts);
            // The reason for the refusal is dropped here; callers see only null.
            if (!api)
                return nullptr;
            return std::make_shared<const WrenfalAPIService>(std::move(api).value());
        };
}

} // namespace wrenfal
