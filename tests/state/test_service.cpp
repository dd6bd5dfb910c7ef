/*
 * Decides what the local HTTP server answers. Each parsed request goes through answer(), which
 * returns the current status, a review made from the packet, a 404 for anything else, or nothing
 * at all when a status reply is to be held. The static builders make the default bodies, and tests
 * can use them for their own replies too.
 */
#include "test_service.h"

#include "inflate.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace wrenfal::testing {

using namespace Qt::StringLiterals;

// server_ is declared last, so the members its handler uses exist before it and outlive it.
TestService::TestService()
    : server_([this](const SeenRequest& request) { return answer(request); }) {
    status = {200, statusBody(true, {u"sorrel"_s, u"wren"_s}, u"sorrel"_s), {}};
    review = [](const QJsonObject& packet) {
        return reviewWithInsight(packet.value(u"conversation"_s).toString());
    };
}

QByteArray TestService::statusBody(bool configured, const QStringList& voices, const QString& defaultVoice) {
    const QJsonObject object{{u"configured"_s, configured},
                             {u"voices"_s, QJsonArray::fromStringList(voices)},
                             {u"defaultVoice"_s, defaultVoice}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Answer TestService::reviewWithInsight(const QString& conversation) {
    const QJsonObject insight{{u"id"_s, conversation + u"-insight"_s},
                              {u"title"_s, u"A thought"_s},
                              {u"insight"_s, u"Said out loud."_s},
                              {u"parents"_s, QJsonArray{}}};
    const QJsonObject review{{u"at"_s, u"2030-01-01T00:00:00.000Z"_s}, {u"insights"_s, QJsonArray{insight}}};
    return {200, QJsonDocument(QJsonObject{{u"review"_s, review}}).toJson(QJsonDocument::Compact), {}};
}

std::optional<Answer> TestService::answer(const SeenRequest& request) {
    if (request.method == "GET" && request.path == "/status") {
        ++statusRequests;
        if (holdStatus)
            return std::nullopt;
        return status;
    }
    if (request.method == "POST" && request.path == "/review") {
        // The body is compressed JSON. One that does not inflate or parse becomes an empty packet,
        // which is still recorded and answered.
        const QJsonObject packet =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(inflateRaw(request.body).value_or(std::string())))
                .object();
        reviewRequests.push_back(packet);
        return review(packet);
    }
    return Answer{404, {}, {}};
}

} // namespace wrenfal::testing
