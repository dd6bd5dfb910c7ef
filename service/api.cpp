#include "api.h"

#include "json_depth.h"
#include "library/json_fields.h"
#include "library/json_read.h"
#include "prefs/preferences.h"

#include <QNetworkAccessManager>
#include <memory>
#include <optional>
#include <qcoro/qcoronetworkreply.h>
#include <simdjson.h>
#include <string_view>

namespace wrenfal {

using namespace Qt::StringLiterals;

QString WrenfalAPIError::text() const {
    switch (kind) {
    case Kind::invalidStatus:
        return u"HTTP "_s + QString::number(code);
    case Kind::invalidServerURL:
        return u"Invalid server URL"_s;
    case Kind::invalidPayload:
        return u"Invalid server response"_s;
    }
    return {};
}

QString ServiceError::text() const {
    return std::visit([](const auto& error) { return error.text(); }, reason);
}

namespace {

// Far larger and deeper than any reply of the service: a reply beyond either is refused before it
// is held whole or walked. The depth is the one every message of the service is held to, the call
// socket's included, and within the reader's own bound on what it skips.
constexpr std::size_t maxReplyBytes = std::size_t{4} << 20;
constexpr std::size_t maxReplyDepth = maxJsonDepth;
static_assert(maxReplyDepth <= json::detail::maxSkippedDepth);

DecodingError tooLarge() {
    return DecodingError{u"The reply is larger than %1 bytes"_s.arg(maxReplyBytes)};
}

// Qt turns some HTTP statuses into reply errors of its own; those are answers
// of the server, not transport failures.
bool isStatusDerived(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

struct LaterDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// Waits for the reply; the body when the answer is exactly HTTP 200. A body larger than any reply
// is cut off as it arrives.
QCoro::Task<Result<QByteArray, ServiceError>> bodyOf(QNetworkReply* started) {
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(started);
    bool cutOff = false;
    const QMetaObject::Connection watch =
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                         [&cutOff, raw = reply.get()](qint64 received) {
                             if (received > static_cast<qint64>(maxReplyBytes) && !cutOff) {
                                 cutOff = true;
                                 raw->abort();
                             }
                         });
    co_await reply.get();
    QObject::disconnect(watch);
    if (cutOff)
        co_return ServiceError(tooLarge());

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (status.isValid() && (error == QNetworkReply::NoError || isStatusDerived(error))) {
        const int code = status.toInt();
        if (code != 200)
            co_return ServiceError(WrenfalAPIError::invalidStatus(code));
        co_return reply->readAll();
    }
    if (error != QNetworkReply::NoError)
        co_return ServiceError(TransportError{error, reply->errorString()});
    co_return ServiceError(WrenfalAPIError::invalidStatus(-1));
}

QUrl appendingPathComponent(const QUrl& base, const QString& component) {
    QUrl url(base);
    QString path = base.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + component);
    return url;
}

QCoro::Task<Result<ServiceStatus, ServiceError>> getStatus(QNetworkAccessManager* session, QUrl url,
                                                           std::chrono::milliseconds timeout) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    auto body = co_await bodyOf(session->get(request));
    if (!body)
        co_return body.error();
    auto status = decodeStatus(body.value());
    if (!status)
        co_return ServiceError(status.error());
    co_return std::move(status).value();
}

QCoro::Task<Result<CallReview, ServiceError>>
postReview(QNetworkAccessManager* session, QUrl url, std::chrono::milliseconds timeout, QByteArray payload) {
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    // A custom verb, because Qt gives every plain POST a form content type.
    auto body = co_await bodyOf(session->sendCustomRequest(request, "POST"_ba, payload));
    if (!body)
        co_return body.error();
    auto reply = decodeReviewReply(body.value());
    if (!reply)
        co_return ServiceError(reply.error());
    if (!reply.value())
        co_return ServiceError(WrenfalAPIError::invalidPayload());
    co_return std::move(*reply.value());
}

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

DecodingError jsonError(simdjson::error_code error) {
    if (error == simdjson::DEPTH_ERROR)
        return DecodingError{u"The reply nests deeper than %1 levels"_s.arg(maxReplyDepth)};
    if (error == simdjson::CAPACITY)
        return tooLarge();
    return DecodingError{u"The reply is not valid JSON ("_s +
                         QString::fromUtf8(simdjson::error_message(error)) + u')'};
}

// A value the reading does not take, checked as strictly as the rest.
std::optional<DecodingError> skipped(simdjson::ondemand::value& value) {
    if (auto error = json::detail::skip(value))
        return jsonError(error);
    return std::nullopt;
}

// Hands every key of the reply's object, with its value, to `each`, which reads the value or leaves
// it to skipped(); the first error, of the text or of `each`, ends the walk. One pass over the whole
// text, so that a fault anywhere fails the reply: simdjson's first stage checks the UTF-8 and the
// strings, the walk every value. The bracket count first, so that a reply nested too deep is named
// so whatever else is wrong with it.
template <class Each> std::optional<DecodingError> eachField(const QByteArray& body, Each each) {
    const std::string_view bytes(body.constData(), static_cast<std::size_t>(body.size()));
    if (bytes.size() > maxReplyBytes)
        return tooLarge();
    if (!jsonDepthWithin(bytes, maxReplyDepth))
        return jsonError(simdjson::DEPTH_ERROR);
    simdjson::ondemand::parser parser(maxReplyBytes);
    const simdjson::padded_string text(bytes);
    simdjson::ondemand::document document;
    simdjson::ondemand::json_type kind;
    if (auto error = parser.iterate(text).get(document))
        return jsonError(error);
    if (auto error = document.type().get(kind))
        return jsonError(error);
    if (kind != simdjson::ondemand::json_type::object)
        return DecodingError{u"The reply is not an object"_s};
    simdjson::ondemand::object object;
    if (auto error = document.get_object().get(object))
        return jsonError(error);
    for (auto entry : object) {
        simdjson::ondemand::field field;
        std::string_view key;
        if (auto error = std::move(entry).get(field))
            return jsonError(error);
        if (auto error = field.unescaped_key().get(key))
            return jsonError(error);
        if (auto error = each(key, field.value()))
            return error;
    }
    if (!json::detail::finished(document))
        return DecodingError{u"The reply goes on after its object"_s};
    return std::nullopt;
}

} // namespace

Result<ServiceStatus, DecodingError> decodeStatus(const QByteArray& body) {
    std::optional<bool> configured;
    std::optional<QStringList> voices;
    std::optional<QString> defaultVoice;
    const auto failed = eachField(
        body, [&](std::string_view key, simdjson::ondemand::value& value) -> std::optional<DecodingError> {
            if (key == "configured") {
                bool flag = false;
                if (value.get_bool().get(flag))
                    return DecodingError{u"\"configured\" is not a boolean"_s};
                configured = flag;
                return std::nullopt;
            }
            if (key == "voices") {
                simdjson::ondemand::array array;
                if (value.get_array().get(array))
                    return DecodingError{u"\"voices\" is not a list"_s};
                QStringList list;
                for (auto item : array) {
                    std::string_view voice;
                    if (item.get_string().get(voice))
                        return DecodingError{u"\"voices\" holds something other than text"_s};
                    list.append(fromUtf8(voice));
                }
                voices = std::move(list);
                return std::nullopt;
            }
            if (key == "defaultVoice") {
                std::string_view voice;
                if (value.get_string().get(voice))
                    return DecodingError{u"\"defaultVoice\" is not text"_s};
                defaultVoice = fromUtf8(voice);
                return std::nullopt;
            }
            return skipped(value);
        });
    if (failed)
        return *failed;
    if (!configured)
        return DecodingError{u"The status reply lacks \"configured\""_s};
    if (!voices)
        return DecodingError{u"The status reply lacks \"voices\""_s};
    if (!defaultVoice)
        return DecodingError{u"The status reply lacks \"defaultVoice\""_s};
    return ServiceStatus{*configured, std::move(*voices), std::move(*defaultVoice)};
}

Result<std::optional<CallReview>, DecodingError> decodeReviewReply(const QByteArray& body) {
    std::optional<CallReview> review;
    const auto failed = eachField(
        body, [&](std::string_view key, simdjson::ondemand::value& value) -> std::optional<DecodingError> {
            if (key != "review")
                return skipped(value);
            bool isNull = false;
            if (auto error = value.is_null().get(isNull))
                return jsonError(error);
            if (isNull) {
                review.reset();
                return std::nullopt;
            }
            review = json::readReview(value);
            if (!review)
                return DecodingError{u"The review in the reply does not decode"_s};
            return std::nullopt;
        });
    if (failed)
        return *failed;
    return review;
}

Result<WrenfalAPI, WrenfalAPIError>
WrenfalAPI::make(const QString& baseURLString, QNetworkAccessManager& session, ServiceTimeouts timeouts) {
    const std::optional<QString> normalized = WrenfalPreferences::normalizeServerURL(baseURLString);
    if (!normalized)
        return WrenfalAPIError::invalidServerURL();
    const QUrl url(*normalized, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return WrenfalAPIError::invalidServerURL();
    return WrenfalAPI(url, &session, timeouts);
}

QUrl WrenfalAPI::statusURL() const {
    return appendingPathComponent(baseURL_, u"status"_s);
}

QUrl WrenfalAPI::reviewURL() const {
    return appendingPathComponent(baseURL_, u"review"_s);
}

// Both tasks copy what they need into their own frame: a caller may drop this
// WrenfalAPI while the request is in flight.
QCoro::Task<Result<ServiceStatus, ServiceError>> WrenfalAPI::fetchStatus() const {
    return getStatus(session_, statusURL(), timeouts_.status);
}

QCoro::Task<Result<CallReview, ServiceError>> WrenfalAPI::review(QByteArray body) const {
    return postReview(session_, reviewURL(), timeouts_.review, std::move(body));
}

Result<QNetworkRequest, WrenfalAPIError> WrenfalAPI::callRequest() const {
    if (!baseURL_.isValid() || baseURL_.host().isEmpty())
        return WrenfalAPIError::invalidServerURL();
    QUrl url(baseURL_);
    url.setScheme(baseURL_.scheme().toLower() == u"https"_s ? u"wss"_s : u"ws"_s);
    url.setPath(u"/call"_s);
    if (!url.isValid())
        return WrenfalAPIError::invalidServerURL();
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(timeouts_.call.count()));
    return request;
}

} // namespace wrenfal
