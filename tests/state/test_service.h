#pragma once

#include "http_server.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace wrenfal::testing {

// The service's GET /status and POST /review over a real HTTP server on
// 127.0.0.1. Replies can be changed between requests, and status requests can
// be held back so that a test decides when (and in which order) they are answered.
class TestService {
public:
    TestService();

    QString baseURL() const { return server_.baseURL(); }
    // Refuses connections from now on (the port stays reserved for nobody).
    void stop() { server_.stop(); }

    // GET /status.
    Answer status;
    bool holdStatus = false;
    int statusRequests = 0;
    // Answers the held status request at `index` (in arrival order) with `reply`.
    void releaseStatus(int index, const Answer& reply) { server_.answerHeld(index, reply); }
    int heldStatusCount() const { return server_.heldCount(); }

    // POST /review: the inflated packet of each request in arrival order, and
    // the answer made from it (by default a review with one insight on the tree).
    std::vector<QJsonObject> reviewRequests;
    std::function<Answer(const QJsonObject& packet)> review;

    static QByteArray statusBody(bool configured, const QStringList& voices, const QString& defaultVoice);
    static Answer reviewWithInsight(const QString& conversation);

private:
    std::optional<Answer> answer(const SeenRequest& request);

    HttpServer server_;
};

} // namespace wrenfal::testing
