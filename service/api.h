#pragma once

#include "library/records.h"
#include "library/result.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <qcoro/qcorotask.h>
#include <variant>

class QNetworkAccessManager;

namespace wrenfal {

// The status reply: is the service ready, and which voices it offers.
struct ServiceStatus {
    bool configured = false;
    QStringList voices;
    QString defaultVoice;

    bool operator==(const ServiceStatus&) const = default;
};

// What the service client itself rejects. The texts are the same in both
// interface languages and are not in the string table.
struct WrenfalAPIError {
    enum class Kind { invalidStatus, invalidServerURL, invalidPayload };

    Kind kind = Kind::invalidPayload;
    int code = 0; // invalidStatus only: the HTTP status, or -1 when the response was not HTTP

    static WrenfalAPIError invalidStatus(int code) { return {Kind::invalidStatus, code}; }
    static WrenfalAPIError invalidServerURL() { return {Kind::invalidServerURL, 0}; }
    static WrenfalAPIError invalidPayload() { return {Kind::invalidPayload, 0}; }

    // "HTTP <code>", "Invalid server URL" or "Invalid server response".
    QString text() const;

    bool operator==(const WrenfalAPIError&) const = default;
};

// The request never produced a response: no network, refused, timed out or
// cancelled. Qt reports a transfer time-out as OperationCanceledError.
struct TransportError {
    QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError;
    QString message; // the platform's own description

    QString text() const { return message; }
    bool operator==(const TransportError&) const = default;
};

// A 200 reply whose body does not decode: not JSON, a key missing, a wrong type.
struct DecodingError {
    QString message;

    QString text() const { return message; }
    bool operator==(const DecodingError&) const = default;
};

// Any way a request to the service can fail.
struct ServiceError {
    std::variant<WrenfalAPIError, TransportError, DecodingError> reason;

    ServiceError() = default;
    ServiceError(WrenfalAPIError error)
        : reason(std::move(error)) {}
    ServiceError(TransportError error)
        : reason(std::move(error)) {}
    ServiceError(DecodingError error)
        : reason(std::move(error)) {}

    // The alternative held, or null.
    template <class T> const T* as() const { return std::get_if<T>(&reason); }
    QString text() const;

    bool operator==(const ServiceError&) const = default;
};

// Transfer time-outs of the service requests (Qt's kind: time without
// progress). Tests shorten them.
struct ServiceTimeouts {
    std::chrono::milliseconds status{6000};
    std::chrono::milliseconds review{60000};
    std::chrono::milliseconds call{60000};

    bool operator==(const ServiceTimeouts&) const = default;
};

// The HTTP client of the conversation service: one base address and the
// application's shared QNetworkAccessManager. Holds nothing else, so copies are
// cheap; requests must be started on the thread the manager lives on (the main
// thread). The manager must outlive every request in flight.
class WrenfalAPI {
public:
    // Normalises the address (WrenfalPreferences::normalizeServerURL); fails
    // with invalidServerURL when it does not normalise or form a URL.
    static Result<WrenfalAPI, WrenfalAPIError>
    make(const QString& baseURLString, QNetworkAccessManager& session, ServiceTimeouts timeouts = {});

    QUrl baseURL() const { return baseURL_; }
    ServiceTimeouts timeouts() const { return timeouts_; }
    QUrl statusURL() const;
    QUrl reviewURL() const;

    // GET "status", always from the network. Only status 200 counts.
    QCoro::Task<Result<ServiceStatus, ServiceError>> fetchStatus() const;
    // POST "review" with `body` (a packed review packet) unchanged and no
    // content type. invalidPayload when the reply carries no review.
    QCoro::Task<Result<CallReview, ServiceError>> review(QByteArray body) const;
    // The request for the call socket: ws or wss, same host and port, path "/call".
    Result<QNetworkRequest, WrenfalAPIError> callRequest() const;

    bool operator==(const WrenfalAPI&) const = default;

private:
    WrenfalAPI(QUrl baseURL, QNetworkAccessManager* session, ServiceTimeouts timeouts)
        : baseURL_(std::move(baseURL))
        , session_(session)
        , timeouts_(timeouts) {}

    QUrl baseURL_;
    QNetworkAccessManager* session_;
    ServiceTimeouts timeouts_;
};

// Decoders of the two reply bodies (any other keys are ignored).
Result<ServiceStatus, DecodingError> decodeStatus(const QByteArray& body);
// Nothing when the reply has no review (absent or null).
Result<std::optional<CallReview>, DecodingError> decodeReviewReply(const QByteArray& body);

} // namespace wrenfal
