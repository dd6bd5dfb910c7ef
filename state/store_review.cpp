#include "state/store_internal.h"

#include <algorithm>
#include <qcoro/qcorofuture.h>
#include <unordered_set>

// The review pass: each ended conversation that awaits its review is packed, sent and its answer stored,
// one at a time.

namespace wrenfal {

// Called right after a refresh presented what it read, so `awaiting` and `tree` are current.
void WrenfalStore::reviewFinishedCalls(const std::vector<std::string>& awaiting) {
    if (reviewing_ || !configured_)
        return;
    const bool due = std::any_of(awaiting.begin(), awaiting.end(), [&](const std::string& conversation) {
        return !heldBackReviews_.contains(conversation);
    });
    std::shared_ptr<const ConversationService> service = makeService();
    if (!service || !due)
        return;

    reviewing_ = true;
    reviewFailed_ = false;
    // The tree shown, with its flags changed: nothing grew.
    present(*tree(), true);
    reviewPass(std::move(service));
}

namespace {

const char* typeName(const ServiceError& error) {
    if (error.as<WrenfalAPIError>())
        return "WrenfalAPIError";
    if (error.as<TransportError>())
        return "TransportError";
    return "DecodingError";
}

struct ReviewRequest {
    std::string conversation;
    QByteArray body;
};

// Why a pass stopped before sending: the name of the error's type.
struct ReviewStop {
    const char* errorType;
};

// The next conversation of a pass and its packed packet; nothing when none is left.
std::optional<Result<ReviewRequest, ReviewStop>> nextReview(const ConversationService& service,
                                                            const WrenfalLibrary& library,
                                                            ListingCache& cache,
                                                            const std::unordered_set<std::string>& sent) {
    const Listed calls = library.listing(cache);
    const auto next = std::find_if(calls.begin(), calls.end(), [&](const auto& call) {
        return call->awaitsReview() && !sent.contains(call->conversation);
    });
    if (next == calls.end())
        return std::nullopt;
    auto body = service.packReview(library, calls, (*next)->conversation);
    if (!body) {
        return ReviewStop{std::holds_alternative<WrenfalAPIError>(body.error()) ? "WrenfalAPIError"
                                                                                : "PackError"};
    }
    return ReviewRequest{(*next)->conversation, std::move(body).value()};
}

} // namespace

QCoro::Task<> WrenfalStore::reviewPass(std::shared_ptr<const ConversationService> service) {
    const Alive alive = this->alive();
    const WrenfalLibrary library = library_;

    const auto interrupted = [&](const char* errorType) {
        qCCritical(lcLibrary, "Review interrupted: %s", errorType);
        reviewFailed_ = true;
    };

    // Each conversation at most once a pass, whatever the files say afterwards; none whose
    // review could not be stored before.
    std::unordered_set<std::string> sent = heldBackReviews_;
    for (;;) {
        QFuture<std::optional<Result<ReviewRequest, ReviewStop>>> building =
            withListing([service, library, sent](ListingCache& cache) {
                return nextReview(*service, library, cache, sent);
            });
        const auto next = co_await building;
        if (alive.expired())
            co_return;
        if (!next)
            break;
        if (!*next) {
            interrupted(next->error().errorType);
            break;
        }
        const std::string conversation = next->value().conversation;
        sent.insert(conversation);
        reviewingConversation.set(conversation);

        const auto review = co_await service->review(next->value().body);
        if (alive.expired())
            co_return;
        if (!review) {
            interrupted(typeName(review.error()));
            break;
        }
        QFuture<Result<void, LibraryError>> appending =
            onWorker([library, review = review.value(), conversation] {
                return library.append(review, conversation);
            });
        const Result<void, LibraryError> appended = co_await appending;
        if (alive.expired())
            co_return;
        if (!appended) {
            // Asking again would get the same answer thrown away again.
            qCWarning(lcLibrary, "Dropped the review of %s: %s", conversation.c_str(),
                      appended.error().detail.c_str());
            heldBackReviews_.insert(conversation);
            interrupted("LibraryError");
            break;
        }
    }

    reviewing_ = false;
    reviewingConversation.set(std::nullopt);
    co_await update();
}

} // namespace wrenfal
