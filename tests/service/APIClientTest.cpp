#include "async/Error.h"
#include "files/SafeName.h"
#include "log/LogCapture.h"
#include "service/APIClient.h"
#include "service/APIClientError.h"
#include "service/TransportError.h"
#include "support/AwaitTask.h"
#include "support/FakeCookieSource.h"
#include "support/RawHttpServer.h"
#include "support/RecordingServer.h"

#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace lumvar;
using namespace std::chrono_literals;
using test::RecordingServer;

namespace {

// A small payload record for exercising decoding through the client.
struct Credits
{
    std::int64_t credits = 0;
    static Credits fromJson(const nlohmann::json &json)
    {
        if (!json.is_object() || !json.contains("credits") || !json["credits"].is_number_integer())
            throw DecodingError(QStringLiteral("credits"));
        return Credits{json["credits"].get<std::int64_t>()};
    }
};

QNetworkCookie cookie(const char *name, const char *value, const QString &domain)
{
    QNetworkCookie c(name, value);
    c.setDomain(domain);
    c.setPath(QStringLiteral("/"));
    return c;
}

class APIClientTest : public ::testing::Test
{
protected:
    RecordingServer server;
    test::FakeCookieSource cookies;
    APIClient client{server.url(), cookies};
};

template<typename Fn>
std::exception_ptr failureOf(Fn &&fn)
{
    try {
        fn();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

TEST_F(APIClientTest, SendsAcceptAlwaysContentTypeOnlyWithABodyAndTheMatchingCookiesInStoreOrder)
{
    server.on("GET", "/api/usage/benefits", RecordingServer::Reply{200, R"({"data":{"credits":7}})"});
    server.on("POST", "/api/ai/gen-video", RecordingServer::Reply{200, R"({"data":{"credits":1}})"});
    cookies.add(cookie("session", "s1", QStringLiteral("127.0.0.1")));
    cookies.add(cookie("other", "x", QStringLiteral("example.org")));
    cookies.add(cookie("csrf", "c2", QStringLiteral(".127.0.0.1")));

    log::LogCapture capture;
    const auto credits = test::awaitTask(
        client.request<APIResponse<Credits>>(QStringLiteral("/api/usage/benefits"), QStringLiteral("GET")));
    EXPECT_EQ(credits.data.credits, 7);
    auto get = server.lastRequest();
    EXPECT_EQ(get.header("accept"), "application/json");
    EXPECT_FALSE(get.hasHeader("content-type"));
    EXPECT_EQ(get.header("cookie"), "session=s1; csrf=c2");
    EXPECT_EQ(capture.lines(),
              QStringList{QStringLiteral("Lumvar: API GET ") + server.url(QStringLiteral("/api/usage/benefits")).toString()});

    test::awaitTask(client.request<APIResponse<Credits>>(QStringLiteral("/api/ai/gen-video"), QStringLiteral("POST"),
                                                         QByteArray(R"({"modelId":"m"})")));
    auto post = server.lastRequest();
    EXPECT_EQ(post.header("content-type"), "application/json");
    EXPECT_EQ(post.header("accept"), "application/json");
    EXPECT_EQ(post.body, R"({"modelId":"m"})");
}

TEST_F(APIClientTest, SendsNoCookieHeaderWithoutAMatchingCookieAndNeverReplaysAnswerCookies)
{
    server.on("GET", "/api/ai/models",
              RecordingServer::Reply{200, R"({"data":{"credits":1}})", "application/json", {{"Set-Cookie", "planted=1; Path=/"}}});
    cookies.add(cookie("other", "x", QStringLiteral("badexample.org")));
    for (int i = 0; i < 2; ++i)
        test::awaitTask(client.request<APIResponse<Credits>>(QStringLiteral("/api/ai/models"), QStringLiteral("GET")));
    for (const auto &request : server.requests())
        EXPECT_FALSE(request.hasHeader("cookie"));
}

TEST_F(APIClientTest, PostWithoutResponseSendsNoContentTypeWritesNoLogAndIgnoresTheBody)
{
    server.on("POST", "/api/auth/sign-out", RecordingServer::Reply{200, "not json at all", "text/plain"});
    cookies.add(cookie("session", "s1", QStringLiteral("127.0.0.1")));
    log::LogCapture capture;
    test::awaitTask(client.postWithoutResponse(QStringLiteral("/api/auth/sign-out")));
    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_FALSE(request.hasHeader("content-type"));
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("cookie"), "session=s1");
    EXPECT_TRUE(capture.lines().isEmpty());

    server.on("POST", "/api/auth/sign-out", RecordingServer::Reply{500, R"({"error":"down"})"});
    EXPECT_THROW(test::awaitTask(client.postWithoutResponse(QStringLiteral("/api/auth/sign-out"))), APIClientError);
}

TEST_F(APIClientTest, MapsEveryAnswerToARecordOrATypedFailure)
{
    enum class Expect { Success, HttpStatus, Server, Decoding };
    struct Row
    {
        const char *name;
        int status;
        std::string body;
        Expect expect;
        QString description;
    };
    const std::vector<Row> rows = {
        {"299 is a success", 299, R"({"data":{"credits":3}})", Expect::Success, {}},
        {"300 is a failure", 300, R"({"data":{"credits":3}})", Expect::HttpStatus, QStringLiteral("The server returned HTTP 300.")},
        {"null error member", 404, R"({"error":null})", Expect::HttpStatus, QStringLiteral("The server returned HTTP 404.")},
        {"empty body", 404, "", Expect::HttpStatus, QStringLiteral("The server returned HTTP 404.")},
        {"html page", 502, "<html><body>Bad gateway</body></html>", Expect::HttpStatus, QStringLiteral("The server returned HTTP 502.")},
        {"error not a string", 400, R"({"error":{"code":1}})", Expect::HttpStatus, QStringLiteral("The server returned HTTP 400.")},
        {"array body", 400, R"(["error"])", Expect::HttpStatus, QStringLiteral("The server returned HTTP 400.")},
        {"empty service message", 404, R"({"error":""})", Expect::Server, QString()},
        {"service message", 402, R"({"error":"Not enough credits"})", Expect::Server, QStringLiteral("Not enough credits")},
        {"success without data", 200, R"({"credits":3})", Expect::Decoding, {}},
        {"success with wrong data", 200, R"({"data":{"credits":"3"}})", Expect::Decoding, {}},
        {"success not json", 200, "<html></html>", Expect::Decoding, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.on("GET", "/api/usage/benefits", RecordingServer::Reply{row.status, row.body});
        const auto failure = failureOf([&] {
            const auto answer = test::awaitTask(
                client.request<APIResponse<Credits>>(QStringLiteral("/api/usage/benefits"), QStringLiteral("GET")));
            EXPECT_EQ(answer.data.credits, 3);
        });
        try {
            if (failure)
                std::rethrow_exception(failure);
            EXPECT_EQ(row.expect, Expect::Success);
        } catch (const APIClientError &error) {
            EXPECT_EQ(error.kind(), row.expect == Expect::Server ? APIClientError::Kind::Server
                                                                 : APIClientError::Kind::HttpStatus);
            EXPECT_EQ(error.description(), row.description);
        } catch (const DecodingError &) {
            EXPECT_EQ(row.expect, Expect::Decoding);
        }
    }
}

TEST_F(APIClientTest, ASessionBodyOfNullIsNoSession)
{
    server.on("GET", "/api/auth/get-session", RecordingServer::Reply{200, "null"});
    const auto session =
        test::awaitTask(client.request<std::optional<Credits>>(QStringLiteral("/api/auth/get-session"), QStringLiteral("GET")));
    EXPECT_FALSE(session.has_value());
}

TEST(APIClientPaths, ThePathReplacesTheBasePathAndKeepsItsQuery)
{
    RecordingServer server;
    test::FakeCookieSource cookies;
    APIClient client(server.url(QStringLiteral("/ignored/base/")), cookies);
    server.on("GET", "/api/ai/jobs", RecordingServer::Reply{200, R"({"data":{"credits":0}})"});
    test::awaitTask(client.request<APIResponse<Credits>>(QStringLiteral("/api/ai/jobs?limit=5"), QStringLiteral("GET")));
    EXPECT_EQ(server.lastRequest().path, "/api/ai/jobs");
    EXPECT_EQ(server.lastRequest().query, "limit=5");

    try {
        test::awaitTask(client.request<APIResponse<Credits>>(QStringLiteral("http://[::1"), QStringLiteral("GET")));
        FAIL() << "no error";
    } catch (const APIClientError &error) {
        EXPECT_EQ(error.kind(), APIClientError::Kind::InvalidURL);
        EXPECT_EQ(error.description(), QStringLiteral("Invalid API path: http://[::1"));
    }
    EXPECT_EQ(server.requests().size(), 1u) << "an invalid path sends nothing";
}

TEST(APIClientPaths, ADotSegmentFromAnIdNeverReachesAnotherRoute)
{
    RecordingServer server;
    test::FakeCookieSource cookies;
    APIClient client(server.url(), cookies);
    server.on("GET", "/api/ai/gen-video/status/...", RecordingServer::Reply{200, R"({"data":{"credits":2}})"});
    // Qt decodes "%2E" and drops dot segments on the way out, so "." and ".." cannot be asked
    // about as written; what would go elsewhere is refused before anything is sent.
    for (const char *id : {".", ".."}) {
        SCOPED_TRACE(id);
        const QString path = QStringLiteral("/api/ai/gen-video/status/") + pathSegment(QString::fromUtf8(id));
        try {
            test::awaitTask(client.request<APIResponse<Credits>>(path, QStringLiteral("GET")));
            FAIL() << "no error";
        } catch (const APIClientError &error) {
            EXPECT_EQ(error.kind(), APIClientError::Kind::InvalidURL);
            EXPECT_EQ(error.description(), QStringLiteral("Invalid API path: ") + path);
        }
    }
    EXPECT_TRUE(server.requests().empty());

    // Dots that are no dot segment are data like any other character.
    const auto credits = test::awaitTask(client.request<APIResponse<Credits>>(
        QStringLiteral("/api/ai/gen-video/status/") + pathSegment(QStringLiteral("...")), QStringLiteral("GET")));
    EXPECT_EQ(credits.data.credits, 2);
    EXPECT_EQ(server.lastRequest().rawPath, "/api/ai/gen-video/status/...");
}

TEST_F(APIClientTest, FollowsARedirectOnlyWithinTheServiceSoTheCookieNeverLeavesIt)
{
    RecordingServer elsewhere; // same host, another port: another origin
    elsewhere.on("GET", "/collect", RecordingServer::Reply{200, R"({"data":{"credits":9}})"});
    server.on("GET", "/api/moved", RecordingServer::Reply{302, "", "text/plain", {{"Location", "/api/usage/benefits"}}});
    server.on("GET", "/api/usage/benefits", RecordingServer::Reply{200, R"({"data":{"credits":3}})"});
    server.on("GET", "/api/away", RecordingServer::Reply{302, "", "text/plain",
                                                         {{"Location", elsewhere.url(QStringLiteral("/collect")).toString().toStdString()}}});
    cookies.add(cookie("session", "s1", QStringLiteral("127.0.0.1")));

    const auto credits =
        test::awaitTask(client.request<APIResponse<Credits>>(QStringLiteral("/api/moved"), QStringLiteral("GET")));
    EXPECT_EQ(credits.data.credits, 3);
    EXPECT_EQ(server.lastRequest().path, "/api/usage/benefits");
    EXPECT_EQ(server.lastRequest().header("cookie"), "session=s1");

    EXPECT_ANY_THROW(test::awaitTask(client.request<APIResponse<Credits>>(QStringLiteral("/api/away"), QStringLiteral("GET"))));
    EXPECT_TRUE(elsewhere.requests().empty()) << "the other origin never saw the request or its Cookie header";
}

TEST_F(APIClientTest, APostMovedWithinTheServiceIsSentAgainThereWithItsBodyOrReadThereWithGet)
{
    // A 307 or 308 says the server did not act and wants the same request elsewhere (308 is what
    // servers answer for a trailing slash); 301 to 303 point at an answer to be read with GET.
    const std::string body = R"({"modelId":"m","prompt":"a long shot"})";
    struct Row
    {
        const char *name;
        std::string path;
        int status;
        bool withBody; ///< job creation or upload signing; else the sign-out
        std::string targetPath;
        bool absolute; ///< the Location names scheme, host and port
        std::string targetMethod;
    };
    const std::vector<Row> rows{
        {"job creation, 308 to a trailing slash", "/api/ai/gen-video", 308, true, "/api/ai/gen-video/", false, "POST"},
        {"upload signing, 307 to an absolute address", "/api/storage/sign-upload", 307, true,
         "/api/v2/storage/sign-upload", true, "POST"},
        {"sign-out, 307", "/api/auth/sign-out", 307, false, "/api/auth/sign-out/", false, "POST"},
        {"job creation, 303 to the job", "/api/ai/gen-video", 303, true, "/api/ai/jobs/j1", false, "GET"},
    };
    cookies.add(cookie("session", "s1", QStringLiteral("127.0.0.1")));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingServer service;
        APIClient client(service.url(), cookies);
        const std::string location =
            row.absolute ? service.url(QString::fromStdString(row.targetPath)).toString().toStdString() : row.targetPath;
        service.on("POST", row.path, RecordingServer::Reply{row.status, "", "text/plain", {{"Location", location}}});
        service.on(row.targetMethod, row.targetPath, RecordingServer::Reply{200, R"({"data":{"credits":4}})"});

        if (row.withBody) {
            const auto created = test::awaitTask(client.request<APIResponse<Credits>>(
                QString::fromStdString(row.path), QStringLiteral("POST"), QByteArray::fromStdString(body)));
            EXPECT_EQ(created.data.credits, 4);
        } else {
            test::awaitTask(client.postWithoutResponse(QString::fromStdString(row.path)));
        }

        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), 2u) << "one request, then one at the new address";
        EXPECT_EQ(requests[0].body, row.withBody ? body : "");
        const auto &moved = requests[1];
        EXPECT_EQ(moved.method, row.targetMethod);
        EXPECT_EQ(moved.path, row.targetPath);
        EXPECT_EQ(moved.header("accept"), "application/json");
        EXPECT_EQ(moved.header("cookie"), "session=s1");
        const bool carriesBody = row.withBody && row.targetMethod == "POST";
        EXPECT_EQ(moved.body, carriesBody ? body : "");
        EXPECT_EQ(moved.hasHeader("content-type"), carriesBody);
    }
}

TEST_F(APIClientTest, APostRedirectEndsAtTheServiceAndAfterBoundedHops)
{
    // A loop of 307s fails as a network error, as Qt's own limit fails a loop of GET redirects.
    server.on("POST", "/api/ai/gen-video",
              RecordingServer::Reply{307, "", "text/plain", {{"Location", "/api/ai/gen-video"}}});
    EXPECT_THROW(test::awaitTask(client.request<APIResponse<Credits>>(QStringLiteral("/api/ai/gen-video"), QStringLiteral("POST"),
                                                                      QByteArray(R"({"modelId":"m"})"))),
                 TransportError);
    const auto looped = server.requests();
    EXPECT_EQ(looped.size(), 1u + static_cast<std::size_t>(QNetworkRequest().maximumRedirectsAllowed()));
    for (const auto &request : looped)
        EXPECT_EQ(request.body, R"({"modelId":"m"})");

    // Another origin never sees the request, its body or its Cookie header.
    RecordingServer elsewhere;
    elsewhere.on("POST", "/collect", RecordingServer::Reply{200, R"({"data":{"credits":9}})"});
    const std::string away = elsewhere.url(QStringLiteral("/collect")).toString().toStdString();
    cookies.add(cookie("session", "s1", QStringLiteral("127.0.0.1")));
    for (const int status : {307, 308, 303}) {
        SCOPED_TRACE(status);
        server.on("POST", "/api/storage/sign-upload", RecordingServer::Reply{status, "", "text/plain", {{"Location", away}}});
        EXPECT_THROW(test::awaitTask(client.request<APIResponse<Credits>>(QStringLiteral("/api/storage/sign-upload"),
                                                                          QStringLiteral("POST"), QByteArray("{}"))),
                     TransportError);
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(APIClientConfiguration, RefusesABaseAddressThatWouldSendTheSessionInClearText)
{
    test::FakeCookieSource cookies;
    struct Row
    {
        const char *url;
        bool accepted;
    };
    const Row rows[] = {
        {"https://api.example.org", true},   {"http://127.0.0.1:8787", true}, {"http://localhost:8787", true},
        {"http://[::1]:8787", true},         {"http://api.example.org", false}, {"ftp://127.0.0.1", false},
        {"/relative", false},                {"", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url);
        if (row.accepted)
            EXPECT_NO_THROW(APIClient(QUrl(QString::fromUtf8(row.url)), cookies));
        else
            EXPECT_THROW(APIClient(QUrl(QString::fromUtf8(row.url)), cookies), ConfigurationError);
    }
}

TEST(APIClientCookies, MatchesTheHostOrAParentDomainIgnoringCaseAndDots)
{
    struct Row
    {
        const char *domain;
        const char *url;
        bool matches;
    };
    const Row rows[] = {
        {".example.org", "https://example.org/x", true},
        {".example.org", "https://api.example.org/x", true},
        {".example.org", "https://badexample.org/x", false},
        {"api.example.org", "https://example.org/x", false},
        {"API.Example.ORG", "https://api.EXAMPLE.org/x", true},
        {"..example.org.", "https://example.org/", true},
        {"example.org", "file:///tmp/x", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.domain) + " " + row.url);
        EXPECT_EQ(APIClient::cookieMatchesHost(cookie("a", "1", QString::fromUtf8(row.domain)), QUrl(QString::fromUtf8(row.url))),
                  row.matches);
    }
}

TEST_F(APIClientTest, ClearSessionCookiesDeletesOnlyTheServiceHostsCookiesInOrder)
{
    cookies.add(cookie("session", "s", QStringLiteral("127.0.0.1")));
    cookies.add(cookie("ad", "1", QStringLiteral("ads.example.org")));
    cookies.add(cookie("csrf", "c", QStringLiteral(".127.0.0.1")));
    test::awaitTask(client.clearSessionCookies());
    ASSERT_EQ(cookies.deleted().size(), 2);
    EXPECT_EQ(cookies.deleted().at(0).name(), QByteArray("session"));
    EXPECT_EQ(cookies.deleted().at(1).name(), QByteArray("csrf"));
    ASSERT_EQ(cookies.cookies().size(), 1);
    EXPECT_EQ(cookies.cookies().at(0).name(), QByteArray("ad"));
}

TEST_F(APIClientTest, UploadStreamsTheFileWithExactlyTheGivenHeadersAndReportsRisingProgress)
{
    server.on("PUT", "/upload/key", RecordingServer::Reply{200, R"({"error":"ignored"})"});
    cookies.add(cookie("session", "s", QStringLiteral("127.0.0.1")));
    const QString path = QDir::temp().filePath(QStringLiteral("upload.bin"));
    QByteArray bytes(3 * 1024 * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    std::vector<double> fractions;
    test::awaitTask(client.upload(path, server.url(QStringLiteral("/upload/key?sig=abc")),
                                  {{QStringLiteral("Content-Type"), QStringLiteral("video/mp4")},
                                   {QStringLiteral("x-signature"), QStringLiteral("s1")}},
                                  [&](double f) { fractions.push_back(f); }));
    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.query, "sig=abc");
    EXPECT_EQ(request.body.size(), static_cast<size_t>(bytes.size()));
    EXPECT_TRUE(request.body == bytes.toStdString());
    EXPECT_EQ(request.header("content-type"), "video/mp4");
    EXPECT_EQ(request.header("x-signature"), "s1");
    EXPECT_FALSE(request.hasHeader("cookie"));
    EXPECT_FALSE(request.hasHeader("accept"));
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

    server.on("PUT", "/upload/key", RecordingServer::Reply{403, R"({"error":"Signature expired"})"});
    try {
        test::awaitTask(client.upload(path, server.url(QStringLiteral("/upload/key")), {}, {}));
        FAIL() << "no error";
    } catch (const APIClientError &error) {
        EXPECT_EQ(error.kind(), APIClientError::Kind::HttpStatus);
        EXPECT_EQ(error.status(), 403);
    }
}

TEST_F(APIClientTest, ATimeOutIsATransportErrorAndOnlyTheTokenCancels)
{
    server.on("GET", "/api/ai/models", RecordingServer::Reply{200, R"({"data":{"credits":1}})", "application/json", {}, 10s});
    client.setTimeouts(APIClient::Timeouts{200ms, 200ms, 200ms, 5000ms});
    try {
        test::awaitTask(client.request<APIResponse<Credits>>(QStringLiteral("/api/ai/models"), QStringLiteral("GET")));
        FAIL() << "no error";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.kind(), TransportError::Kind::TimedOut);
        EXPECT_EQ(error.description(), QStringLiteral("The request timed out."));
    }

    client.setTimeouts(APIClient::Timeouts{});
    CancelToken token;
    QTimer::singleShot(100, [token] { token.cancel(); });
    EXPECT_THROW(test::awaitTask(client.request<APIResponse<Credits>>(QStringLiteral("/api/ai/models"),
                                                                      QStringLiteral("GET"), std::nullopt, token)),
                 Cancelled);
}

TEST(APIClientTransport, AFailedConnectionNamesNoAddress)
{
    test::FakeCookieSource cookies;
    int freePort = 0;
    {
        RecordingServer probe;
        freePort = probe.port();
    }
    APIClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(freePort)), cookies);
    try {
        test::awaitTask(client.upload(QStringLiteral("/nonexistent/file"), QUrl(QStringLiteral("http://127.0.0.1:1/x?sig=secret")), {}, {}));
        FAIL() << "no error";
    } catch (const Error &error) {
        EXPECT_FALSE(error.description().contains(QStringLiteral("secret")));
    }
    try {
        test::awaitTask(client.request<APIResponse<Credits>>(QStringLiteral("/api/ai/models?token=secret"), QStringLiteral("GET")));
        FAIL() << "no error";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.kind(), TransportError::Kind::CannotConnect);
        EXPECT_FALSE(error.description().contains(QStringLiteral("127.0.0.1")));
        EXPECT_FALSE(error.description().contains(QStringLiteral("secret")));
    }
}

TEST(APIClientOnce, APostGoesOnTheWireOnceAndALostConnectionReachesTheCaller)
{
    // The connection is dropped once the whole request is in, the way a server that committed the
    // job and then lost the connection would; a later one would be answered. Followed from a 308,
    // the request at the new address is just as much sent once.
    const std::string created = R"({"data":{"credits":1}})";
    for (const auto &[redirected, withBody] :
         std::initializer_list<std::pair<bool, bool>>{{false, true}, {false, false}, {true, true}, {true, false}}) {
        SCOPED_TRACE(withBody ? "job creation" : "sign-out");
        SCOPED_TRACE(redirected ? "after a 308" : "at once");
        const std::size_t dropped = redirected ? 1 : 0;
        test::RawHttpServer server([&](test::RawHttpServer::Connection &connection) {
            if (connection.index() < dropped)
                connection.send(test::RawHttpServer::head(308, {"Location: /api/moved", "Content-Length: 0"}));
            else if (connection.index() > dropped)
                connection.send(test::RawHttpServer::head(200, {"Content-Type: application/json",
                                                                 "Content-Length: " + std::to_string(created.size())}) +
                                created);
        });
        test::FakeCookieSource cookies;
        APIClient client(server.url(QString()), cookies);
        const std::exception_ptr error = failureOf([&] {
            if (withBody)
                test::awaitTask(client.request<APIResponse<Credits>>(QStringLiteral("/api/ai/gen-video"), QStringLiteral("POST"),
                                                                     QByteArray(R"({"modelId":"m"})")));
            else
                test::awaitTask(client.postWithoutResponse(QStringLiteral("/api/auth/sign-out")));
        });
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const TransportError &transport) {
            EXPECT_EQ(transport.kind(), TransportError::Kind::ConnectionLost);
        } catch (...) {
            ADD_FAILURE() << "not a network error";
        }
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), dropped + 1);
        EXPECT_EQ(requests.back().target.rfind("/api/moved", 0) == 0, redirected);
        EXPECT_EQ(requests.back().body, withBody ? R"({"modelId":"m"})" : "");
        EXPECT_EQ(requests.back().head.find("Content-Type:") != std::string::npos, withBody);
    }
}

TEST(APIClientBound, AnAnswerTooLargeToHoldFailsAtOnceAndARealOneIsReadWhole)
{
    // An answer past the bound never ends by itself: the server sends far more than the bound and
    // then holds the connection, so only the bound can end the wait.
    constexpr std::size_t sent = 64u << 20;
    const std::string chunk(64 * 1024, 'x');
    auto endlessChunked = [&](test::RawHttpServer::Connection &connection) {
        connection.send(test::RawHttpServer::head(200, {"Content-Type: application/json", "Transfer-Encoding: chunked"}));
        connection.send("8\r\n{\"pad\":\"\r\n");
        const std::string framed = "10000\r\n" + chunk + "\r\n";
        for (std::size_t total = 0; total < sent && connection.send(framed); total += chunk.size()) {
        }
        connection.holdOpen();
    };
    auto hugeLength = [&](test::RawHttpServer::Connection &connection) {
        connection.send(test::RawHttpServer::head(200, {"Content-Type: application/json", "Content-Length: 8589934592"}));
        for (std::size_t total = 0; total < sent && connection.send(chunk); total += chunk.size()) {
        }
        connection.holdOpen();
    };
    const QString uploadPath = QDir::temp().filePath(QStringLiteral("bound-upload.bin"));
    {
        QFile file(uploadPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1024, 'u'));
    }
    struct Row
    {
        const char *name;
        test::RawHttpServer::Script script;
        std::function<QCoro::Task<void>(APIClient &, QUrl)> call;
    };
    auto jsonRequest = [](APIClient &client, QUrl) -> QCoro::Task<void> {
        co_await client.request<APIResponse<Credits>>(QStringLiteral("/api/ai/jobs?limit=5"), QStringLiteral("GET"));
    };
    const std::vector<Row> rows{
        {"endless chunked record", endlessChunked, jsonRequest},
        {"record of 8 GiB declared", hugeLength, jsonRequest},
        {"endless answer to sign-out", endlessChunked,
         [](APIClient &client, QUrl) { return client.postWithoutResponse(QStringLiteral("/api/auth/sign-out")); }},
        {"endless answer to the upload", endlessChunked,
         [uploadPath](APIClient &client, QUrl url) { return client.upload(uploadPath, url, {}, {}); }},
        {"upload answer of 8 GiB declared", hugeLength,
         [uploadPath](APIClient &client, QUrl url) { return client.upload(uploadPath, url, {}, {}); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::RawHttpServer server(row.script);
        test::FakeCookieSource cookies;
        APIClient client(server.url(QString()), cookies);
        try {
            test::awaitTask(row.call(client, server.url(QStringLiteral("/upload/key"))), 20s);
            ADD_FAILURE() << "no error";
        } catch (const APIClientError &error) {
            EXPECT_EQ(error.kind(), APIClientError::Kind::InvalidResponse);
        } catch (const std::exception &error) {
            ADD_FAILURE() << error.what();
        }
    }

    // A record of a few MiB, far more than the service ever sends, still decodes.
    const std::string large = R"({"data":{"credits":3},"pad":")" + std::string(4 << 20, 'p') + R"("})";
    test::RawHttpServer server([&](test::RawHttpServer::Connection &connection) {
        connection.send(test::RawHttpServer::head(200, {"Content-Type: application/json",
                                                         "Content-Length: " + std::to_string(large.size())}) +
                        large);
    });
    test::FakeCookieSource cookies;
    APIClient client(server.url(QString()), cookies);
    EXPECT_EQ(test::awaitTask(client.request<APIResponse<Credits>>(QStringLiteral("/api/ai/models"), QStringLiteral("GET")))
                  .data.credits,
              3);
}
