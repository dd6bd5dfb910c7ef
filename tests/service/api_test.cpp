#include "http_server.h"
#include "service/api.h"
#include "wait.h"

#include <QNetworkAccessManager>
#include <gtest/gtest.h>
#include <optional>

namespace wrenfal {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::Answer;
using testing::HttpServer;
using testing::SeenRequest;

HttpServer::Handler always(std::optional<Answer> answer) {
    return [answer](const SeenRequest&) {
        return answer;
    };
}

WrenfalAPI makeAPI(const QString& base, QNetworkAccessManager& manager, ServiceTimeouts timeouts = {}) {
    auto api = WrenfalAPI::make(base, manager, timeouts);
    EXPECT_TRUE(api.ok()) << base.toStdString();
    return std::move(api).value();
}

// ---- addresses -------------------------------------------------------------

TEST(WrenfalAPIAddress, NormalisesTheBaseAndFormsEveryEndpoint) {
    struct Case {
        QString input;
        QString base;
        QString status;
        QString review;
        QString call;
    };
    const Case cases[] = {
        {u"HTTPS://Example.COM:443/some/path?q=1#top"_s, u"https://example.com"_s,
         u"https://example.com/status"_s, u"https://example.com/review"_s, u"wss://example.com/call"_s},
        {u"http://127.0.0.1:8080"_s, u"http://127.0.0.1:8080"_s, u"http://127.0.0.1:8080/status"_s,
         u"http://127.0.0.1:8080/review"_s, u"ws://127.0.0.1:8080/call"_s},
        {u"  http://user:secret@host:80/  \n"_s, u"http://host"_s, u"http://host/status"_s,
         u"http://host/review"_s, u"ws://host/call"_s},
        {u"http://host:443"_s, u"http://host:443"_s, u"http://host:443/status"_s, u"http://host:443/review"_s,
         u"ws://host:443/call"_s},
        {u"https://host:8443"_s, u"https://host:8443"_s, u"https://host:8443/status"_s,
         u"https://host:8443/review"_s, u"wss://host:8443/call"_s},
    };
    QNetworkAccessManager manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const WrenfalAPI api = makeAPI(c.input, manager);
        EXPECT_EQ(api.baseURL().toString(), c.base);
        EXPECT_EQ(api.statusURL().toString(), c.status);
        EXPECT_EQ(api.reviewURL().toString(), c.review);
        const auto request = api.callRequest();
        ASSERT_TRUE(request.ok());
        EXPECT_EQ(request.value().url().toString(), c.call);
    }
}

TEST(WrenfalAPIAddress, HttpsOn443HasNoPortAnywhere) {
    QNetworkAccessManager manager;
    const WrenfalAPI api = makeAPI(u"https://Service.example:443"_s, manager);
    for (const QUrl& url : {api.statusURL(), api.callRequest().value().url()}) {
        EXPECT_EQ(url.host(), u"service.example"_s);
        EXPECT_EQ(url.port(), -1);
    }
    EXPECT_EQ(api.statusURL().scheme(), u"https"_s);
    EXPECT_EQ(api.statusURL().path(), u"/status"_s);
    EXPECT_EQ(api.callRequest().value().url().scheme(), u"wss"_s);
    EXPECT_EQ(api.callRequest().value().url().path(), u"/call"_s);
}

TEST(WrenfalAPIAddress, RefusesWhatIsNoHttpServiceAddress) {
    QNetworkAccessManager manager;
    for (const QString& input : {u"ws://host"_s, u"wss://host:443"_s, u"host:8080"_s, u"example.com"_s, u""_s,
                                 u"   "_s, u"http://"_s, u"ftp://host"_s}) {
        SCOPED_TRACE(input.toStdString());
        const auto api = WrenfalAPI::make(input, manager);
        ASSERT_FALSE(api.ok());
        EXPECT_EQ(api.error(), WrenfalAPIError::invalidServerURL());
    }
}

TEST(WrenfalAPIAddress, CallRequestKeepsTheDefaultCachePolicyAndA60SecondTimeout) {
    QNetworkAccessManager manager;
    const QNetworkRequest request = makeAPI(u"http://127.0.0.1:9"_s, manager).callRequest().value();
    EXPECT_EQ(request.transferTimeout(), 60000);
    EXPECT_FALSE(request.attribute(QNetworkRequest::CacheLoadControlAttribute).isValid());
    EXPECT_TRUE(request.rawHeaderList().isEmpty());
    EXPECT_EQ(ServiceTimeouts{}, (ServiceTimeouts{6s, 60s, 60s}));
}

TEST(WrenfalAPIError, Texts) {
    EXPECT_EQ(WrenfalAPIError::invalidStatus(204).text(), u"HTTP 204"_s);
    EXPECT_EQ(WrenfalAPIError::invalidStatus(-1).text(), u"HTTP -1"_s);
    EXPECT_EQ(WrenfalAPIError::invalidServerURL().text(), u"Invalid server URL"_s);
    EXPECT_EQ(WrenfalAPIError::invalidPayload().text(), u"Invalid server response"_s);
    EXPECT_NE(WrenfalAPIError::invalidStatus(500), WrenfalAPIError::invalidStatus(502));
    EXPECT_EQ(ServiceError(WrenfalAPIError::invalidPayload()).text(), u"Invalid server response"_s);
    EXPECT_EQ(ServiceError(TransportError{QNetworkReply::ConnectionRefusedError, u"refused"_s}).text(),
              u"refused"_s);
}

// ---- status ----------------------------------------------------------------

constexpr auto statusBody =
    R"({"configured":true,"voices":["marin","cedar"],"defaultVoice":"marin","extra":{"a":[1]}})";

TEST(WrenfalAPIStatus, ReadsA200ReplyFreshFromTheNetwork) {
    HttpServer server(always(Answer{200, statusBody, {}}));
    QNetworkAccessManager manager;
    const auto result = testing::wait(makeAPI(server.baseURL(), manager).fetchStatus());
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
    EXPECT_EQ(result.value(), (ServiceStatus{true, {u"marin"_s, u"cedar"_s}, u"marin"_s}));

    ASSERT_EQ(server.requests().size(), 1);
    const SeenRequest& request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/status");
    EXPECT_EQ(request.headers.value("cache-control"), "no-cache");
    EXPECT_TRUE(request.body.isEmpty());
}

TEST(WrenfalAPIStatus, AnythingButA200WithAStatusBodyFails) {
    enum class Expect { status, decoding };
    struct Case {
        const char* name;
        Answer answer;
        Expect expect;
        int code = 0;
    };
    const Case cases[] = {
        {"no content", {204, {}, {}}, Expect::status, 204},
        {"other 2xx", {201, statusBody, {}}, Expect::status, 201},
        {"server error", {500, statusBody, {}}, Expect::status, 500},
        {"not found", {404, {}, {}}, Expect::status, 404},
        {"service unavailable", {503, {}, {}}, Expect::status, 503},
        {"not JSON", {200, "<html>hello</html>", {}}, Expect::decoding},
        {"truncated JSON", {200, R"({"configured":true,"voices":["a")", {}}, Expect::decoding},
        {"trailing garbage", {200, QByteArray(statusBody) + "x", {}}, Expect::decoding},
        {"bad JSON in an unknown key",
         {200, R"({"configured":true,"voices":[],"defaultVoice":"a","x":[1,})", {}},
         Expect::decoding},
        {"not an object", {200, "[]", {}}, Expect::decoding},
        {"larger than any reply", {200, QByteArray(5 << 20, ' ') + statusBody, {}}, Expect::decoding},
        {"no defaultVoice", {200, R"({"configured":true,"voices":["a"]})", {}}, Expect::decoding},
        {"no configured", {200, R"({"voices":["a"],"defaultVoice":"a"})", {}}, Expect::decoding},
        {"configured as text",
         {200, R"({"configured":"yes","voices":[],"defaultVoice":"a"})", {}},
         Expect::decoding},
        {"voices holding a number",
         {200, R"({"configured":true,"voices":["a",1],"defaultVoice":"a"})", {}},
         Expect::decoding},
        {"defaultVoice null",
         {200, R"({"configured":true,"voices":[],"defaultVoice":null})", {}},
         Expect::decoding},
    };
    QNetworkAccessManager manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server(always(c.answer));
        const auto result = testing::wait(makeAPI(server.baseURL(), manager).fetchStatus());
        ASSERT_FALSE(result.ok());
        if (c.expect == Expect::status) {
            EXPECT_EQ(result.error(), ServiceError(WrenfalAPIError::invalidStatus(c.code)));
            EXPECT_EQ(result.error().text(), u"HTTP "_s + QString::number(c.code));
        } else {
            EXPECT_NE(result.error().as<DecodingError>(), nullptr) << result.error().text().toStdString();
        }
    }
}

TEST(WrenfalAPIStatus, ARefusedConnectionIsATransportError) {
    QNetworkAccessManager manager;
    const auto base = u"http://127.0.0.1:"_s + QString::number(testing::closedPort());
    const auto result = testing::wait(makeAPI(base, manager).fetchStatus());
    ASSERT_FALSE(result.ok());
    const TransportError* error = result.error().as<TransportError>();
    ASSERT_NE(error, nullptr) << result.error().text().toStdString();
    EXPECT_EQ(error->code, QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(error->message.isEmpty());
}

TEST(WrenfalAPIStatus, AServerThatNeverAnswersTimesOut_WithShortTimeout) {
    HttpServer server(always(std::nullopt));
    QNetworkAccessManager manager;
    const WrenfalAPI api = makeAPI(server.baseURL(), manager, ServiceTimeouts{200ms, 60s, 60s});
    const auto result = testing::wait(api.fetchStatus());
    ASSERT_FALSE(result.ok());
    const TransportError* error = result.error().as<TransportError>();
    ASSERT_NE(error, nullptr) << result.error().text().toStdString();
    EXPECT_EQ(error->code, QNetworkReply::OperationCanceledError);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(WrenfalAPIStatus, AGarbledResponseIsATransportError) {
    HttpServer server(always(Answer{0, {}, "hello there\r\n\r\n"}));
    QNetworkAccessManager manager;
    const auto result = testing::wait(makeAPI(server.baseURL(), manager).fetchStatus());
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().as<TransportError>(), nullptr) << result.error().text().toStdString();
}

TEST(WrenfalAPIStatus, TheRequestOutlivesTheClientValue) {
    HttpServer server(always(Answer{200, statusBody, {}}));
    QNetworkAccessManager manager;
    auto task = makeAPI(server.baseURL(), manager).fetchStatus(); // the client is gone once this line ends
    const auto result = testing::wait(std::move(task));
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
    EXPECT_EQ(result.value().defaultVoice, u"marin"_s);
}

// ---- review ----------------------------------------------------------------

constexpr auto reviewReply =
    R"({"other":[1,2],"review":{"at":"2025-01-31T08:15:30.250Z","insights":[{"id":"i1","title":"On rest","insight":"Sleep first.\\n\\nThen work.","parents":["t1"]}],"topics":[{"id":"t1","title":"Rest","parent":"root"}],"edits":[{"type":"rename","id":"t0","title":"Old"}],"reflection":"A calm talk."}})";

CallReview expectedReview() {
    return CallReview{
        "2025-01-31T08:15:30.250Z",
        {InsightEntry{"i1", "On rest", "Sleep first.\\n\\nThen work.", std::vector<std::string>{"t1"}}},
        std::vector<CallReview::Topic>{{"t1", "Rest", "root"}},
        std::vector<CallReview::Edit>{{"rename", "t0", "Old", std::nullopt, std::nullopt}},
        "A calm talk.",
    };
}

TEST(WrenfalAPIReview, PostsTheBytesUnchangedWithoutAContentType) {
    HttpServer server(always(Answer{200, reviewReply, {}}));
    QNetworkAccessManager manager;
    QByteArray body("\x00\xff\x01raw deflate\x7f\x80", 17);
    const auto result = testing::wait(makeAPI(server.baseURL(), manager).review(body));
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
    EXPECT_EQ(result.value(), expectedReview());

    ASSERT_EQ(server.requests().size(), 1);
    const SeenRequest& request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/review");
    EXPECT_EQ(request.body, body);
    EXPECT_FALSE(request.headers.contains("content-type"));
    EXPECT_FALSE(request.headers.contains("cache-control"));
}

TEST(WrenfalAPIReview, RepliesWithoutAUsableReviewFail) {
    enum class Expect { payload, decoding, status };
    struct Case {
        const char* name;
        Answer answer;
        Expect expect;
        int code = 0;
    };
    const Case cases[] = {
        {"empty object", {200, "{}", {}}, Expect::payload},
        {"review null", {200, R"({"review":null})", {}}, Expect::payload},
        {"review without insights",
         {200, R"({"review":{"at":"2025-01-31T08:15:30.250Z"}})", {}},
         Expect::decoding},
        {"review not an object", {200, R"({"review":"fine"})", {}}, Expect::decoding},
        {"not JSON", {200, "review: yes", {}}, Expect::decoding},
        {"bad JSON in an unknown key", {200, R"({"x":[1,},"review":null})", {}}, Expect::decoding},
        {"trailing garbage", {200, R"({"review":null}x)", {}}, Expect::decoding},
        {"larger than any reply",
         {200, QByteArray(5 << 20, ' ') + R"({"review":null})", {}},
         Expect::decoding},
        {"server error", {500, reviewReply, {}}, Expect::status, 500},
        {"no content", {204, {}, {}}, Expect::status, 204},
    };
    QNetworkAccessManager manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server(always(c.answer));
        const auto result = testing::wait(makeAPI(server.baseURL(), manager).review("x"_ba));
        ASSERT_FALSE(result.ok());
        switch (c.expect) {
        case Expect::payload:
            EXPECT_EQ(result.error(), ServiceError(WrenfalAPIError::invalidPayload()));
            EXPECT_EQ(result.error().text(), u"Invalid server response"_s);
            break;
        case Expect::decoding:
            EXPECT_NE(result.error().as<DecodingError>(), nullptr) << result.error().text().toStdString();
            break;
        case Expect::status:
            EXPECT_EQ(result.error(), ServiceError(WrenfalAPIError::invalidStatus(c.code)));
            break;
        }
    }
}

TEST(WrenfalAPIReview, AServerThatNeverAnswersTimesOut_WithShortTimeout) {
    HttpServer server(always(std::nullopt));
    QNetworkAccessManager manager;
    const WrenfalAPI api = makeAPI(server.baseURL(), manager, ServiceTimeouts{6s, 200ms, 60s});
    const auto result = testing::wait(api.review("x"_ba));
    ASSERT_FALSE(result.ok());
    const TransportError* error = result.error().as<TransportError>();
    ASSERT_NE(error, nullptr) << result.error().text().toStdString();
    EXPECT_EQ(error->code, QNetworkReply::OperationCanceledError);
}

TEST(WrenfalAPIReview, StatusAndReviewMayBeInFlightTogether) {
    HttpServer server([](const SeenRequest& request) {
        return Answer{200, request.path == "/status" ? QByteArray(statusBody) : QByteArray(reviewReply), {}};
    });
    QNetworkAccessManager manager;
    const WrenfalAPI api = makeAPI(server.baseURL(), manager);
    auto review = api.review("body"_ba);
    auto status = api.fetchStatus();
    EXPECT_TRUE(testing::wait(std::move(status)).ok());
    EXPECT_EQ(testing::wait(std::move(review)).value(), expectedReview());
}

} // namespace
} // namespace wrenfal
