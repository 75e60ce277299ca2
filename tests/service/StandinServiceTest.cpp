// The stand-in service speaks the cloud contract the panel relies on, over real HTTP on
// loopback. These tests use a plain HTTP client, so they pin the service itself, not our client.
#include "support/StandinService.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>

using lumvar::test::StandinFault;
using lumvar::test::StandinService;
using nlohmann::json;

namespace {

class StandinServiceTest : public ::testing::Test
{
protected:
    StandinService service{{QStringLiteral("--job-polls"), QStringLiteral("2")}};

    [[nodiscard]] httplib::Client client() const { return client(service.baseUrl().port()); }
    [[nodiscard]] static httplib::Client client(int port)
    {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(30);
        return c;
    }
    [[nodiscard]] httplib::Headers signedIn()
    {
        if (m_cookie.empty()) {
            const auto session = service.createSession();
            m_cookie = QString(session.name + u'=' + session.value).toStdString();
        }
        return {{"Cookie", m_cookie}};
    }
    httplib::Result post(const std::string &path, const json &body)
    {
        return client().Post(path, signedIn(), body.dump(), "application/json");
    }
    json getData(const std::string &path)
    {
        const auto result = client().Get(path, signedIn());
        EXPECT_TRUE(result && result->status == 200) << path;
        return result ? json::parse(result->body)["data"] : json();
    }

    struct Upload
    {
        std::string objectKey;
        int port = 0;
        std::string path;
        httplib::Headers headers;
    };
    Upload signUpload(std::int64_t size)
    {
        const auto result = post("/api/storage/sign-upload",
                                 {{"filename", "clip 1.mp4"}, {"content_type", "video/mp4"}, {"size_bytes", size}});
        EXPECT_TRUE(result && result->status == 200);
        const json data = json::parse(result->body)["data"];
        const QUrl url(QString::fromStdString(data["upload_url"].get<std::string>()));
        Upload upload{data["object_key"], url.port(), url.path().toStdString(), {}};
        for (const auto &[name, value] : data["required_headers"].items())
            upload.headers.emplace(name, value.get<std::string>());
        return upload;
    }

    QTemporaryDir scratch;

private:
    std::string m_cookie;
};

std::string readFile(const QString &path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

QString makeClip(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("source.mp4"));
    const int rc = QProcess::execute(QStringLiteral("ffmpeg"),
                                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                      QStringLiteral("testsrc2=size=320x180:rate=24:duration=2"),
                                      QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    EXPECT_EQ(rc, 0);
    return path;
}

/// Duration, width and height of the first video stream, as ffprobe reads them.
json probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                              QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                              QStringLiteral("-show_entries"),
                                              QStringLiteral("format=duration:stream=width,height,codec_name"),
                                              QStringLiteral("-of"), QStringLiteral("json"), path});
    ffprobe.waitForFinished(30000);
    return json::parse(ffprobe.readAllStandardOutput().toStdString(), nullptr, false);
}

TEST_F(StandinServiceTest, SessionIsNullWithoutCookieAndTheUserWithIt)
{
    auto anonymous = client().Get("/api/auth/get-session");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 200);
    EXPECT_TRUE(json::parse(anonymous->body).is_null());
    auto refused = client().Get("/api/usage/benefits");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_TRUE(json::parse(refused->body)["error"].is_string());

    const auto session = client().Get("/api/auth/get-session", signedIn());
    ASSERT_TRUE(session);
    EXPECT_EQ(json::parse(session->body)["user"]["email"], "editor@example.com");
    EXPECT_EQ(getData("/api/usage/benefits"), json({{"totalAvailableCredits", 500}}));
    service.setCredits(42, {}, QStringLiteral("pro"), QStringLiteral("active"));
    EXPECT_EQ(getData("/api/usage/benefits"),
              json({{"totalAvailableCredits", 42}, {"activePlanId", "pro"}, {"subscriptionStatus", "active"}}));

    ASSERT_TRUE(client().Post("/api/auth/sign-out", signedIn(), "", "application/json"));
    EXPECT_TRUE(json::parse(client().Get("/api/auth/get-session", signedIn())->body).is_null());
}

TEST_F(StandinServiceTest, PagesSignInWithAnHttpOnlyCookieAndSellCredits)
{
    const auto login = client().Get("/ext/login");
    ASSERT_TRUE(login);
    EXPECT_NE(login->body.find("id=\"signin\""), std::string::npos);
    EXPECT_NE(login->body.find("window.webkit.messageHandlers.authBridge"), std::string::npos);
    EXPECT_NE(login->body.find("type: 'loginCompleted', version: 1"), std::string::npos);

    const auto submitted = client().Post("/ext/login/submit", json{{"email", "a@b.example"}}.dump(), "application/json");
    ASSERT_TRUE(submitted);
    ASSERT_EQ(submitted->status, 200);
    const std::string setCookie = submitted->get_header_value("Set-Cookie");
    EXPECT_TRUE(setCookie.starts_with("lumvar_session=")) << setCookie;
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
    const httplib::Headers cookie{{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
    EXPECT_EQ(json::parse(client().Get("/api/auth/get-session", cookie)->body)["user"]["email"], "a@b.example");

    const auto pricing = client().Get("/ext/pricing");
    ASSERT_TRUE(pricing);
    EXPECT_NE(pricing->body.find("type: 'purchaseCompleted', version: 1, sessionId"), std::string::npos);
    EXPECT_EQ(client().Post("/ext/pricing/purchase", json{{"credits", 100}}.dump(), "application/json")->status, 401);
    const auto bought = client().Post("/ext/pricing/purchase", cookie, json{{"credits", 100}}.dump(), "application/json");
    ASSERT_TRUE(bought);
    EXPECT_EQ(json::parse(bought->body)["totalAvailableCredits"], 600);
    EXPECT_TRUE(json::parse(bought->body)["sessionId"].is_string());
}

TEST_F(StandinServiceTest, SignedUploadAcceptsOnlyTheSignedHeadersAndNoCookie)
{
    const std::string bytes = readFile(makeClip(scratch));
    const Upload upload = signUpload(static_cast<std::int64_t>(bytes.size()));
    ASSERT_EQ(upload.headers.count("x-upload-signature"), 1U);
    EXPECT_NE(upload.port, service.baseUrl().port()) << "storage must be a different origin";

    struct Case
    {
        const char *name;
        std::function<void(httplib::Headers &)> change;
        int status;
    };
    const Case cases[] = {
        {"cookie", [](httplib::Headers &h) { h.emplace("Cookie", "lumvar_session=x"); }, 403},
        {"no signature", [](httplib::Headers &h) { h.erase("x-upload-signature"); }, 403},
        {"wrong signature", [](httplib::Headers &h) { h.find("x-upload-signature")->second = "0000"; }, 403},
        {"wrong content type", [](httplib::Headers &h) { h.find("Content-Type")->second = "video/quicktime"; }, 403},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        httplib::Headers headers = upload.headers;
        row.change(headers);
        const std::string type = headers.count("Content-Type") ? headers.find("Content-Type")->second : "";
        headers.erase("Content-Type");
        const auto result = client(upload.port).Put(upload.path, headers, bytes, type);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, row.status);
        EXPECT_TRUE(json::parse(result->body)["error"].is_string());
    }

    httplib::Headers headers = upload.headers;
    headers.erase("Content-Type");
    const auto shortBody = client(upload.port).Put(upload.path, headers, bytes.substr(1), "video/mp4");
    ASSERT_TRUE(shortBody);
    EXPECT_EQ(shortBody->status, 400);
    const auto stored = client(upload.port).Put(upload.path, headers, bytes, "video/mp4");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200);

    const auto requests = service.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().listener, QStringLiteral("storage"));
    EXPECT_EQ(requests.back().method, QStringLiteral("PUT"));
    EXPECT_EQ(requests.back().bodySize, static_cast<std::int64_t>(bytes.size()));
    EXPECT_FALSE(requests.back().header(QStringLiteral("Cookie")));
}

TEST_F(StandinServiceTest, JobsRunToSucceededWithPlayableOutputsOfTheRequestedShape)
{
    const std::string bytes = readFile(makeClip(scratch));
    const Upload upload = signUpload(static_cast<std::int64_t>(bytes.size()));
    httplib::Headers headers = upload.headers;
    headers.erase("Content-Type");
    ASSERT_EQ(client(upload.port).Put(upload.path, headers, bytes, "video/mp4")->status, 200);

    const auto text = post("/api/ai/gen-video", {{"modelId", "wan-video/wan-2.7-t2v"},
                                                  {"input", {{"prompt", "a lighthouse at dusk"}}},
                                                  {"output", {{"duration", 5}, {"resolution", "720p"}}}});
    const auto extend = post("/api/ai/gen-video", {{"modelId", "bytedance/seedance-2.0"},
                                                    {"input", {{"prompt", "go on"}, {"referenceVideos", {upload.objectKey}}}},
                                                    {"output", {{"duration", 4}, {"resolution", "480p"}}}});
    ASSERT_TRUE(text && extend);
    ASSERT_EQ(extend->status, 200) << extend->body;
    const json created = json::parse(extend->body)["data"];
    // 0.05 per second, 4 seconds, audio factor 1.5: 7.5 rounded up; the text job cost 0.07 * 5 / 0.04 = 8.75 -> 9.
    EXPECT_EQ(created["cost"], 8);
    EXPECT_EQ(json::parse(text->body)["data"]["cost"], 9);
    EXPECT_EQ(getData("/api/usage/benefits")["totalAvailableCredits"], 500 - 8 - 9);

    const std::string statusPath = "/api/ai/gen-video/status/" + created["job_id"].get<std::string>();
    std::vector<std::string> seen;
    for (int poll = 0; poll < 3; ++poll)
        seen.push_back(getData(statusPath)["status"]);
    EXPECT_EQ(seen, (std::vector<std::string>{"starting", "processing", "succeeded"}));

    const json jobs = getData("/api/ai/jobs?limit=5")["jobs"];
    ASSERT_EQ(jobs.size(), 2U);
    EXPECT_EQ(jobs[0]["job_id"], created["job_id"]) << "newest first";
    EXPECT_EQ(jobs[0]["model_name"], "Seedance 2.0");
    EXPECT_TRUE(jobs[0].contains("output_url"));
    EXPECT_FALSE(jobs[1].contains("output_url")) << "the text job has not been polled to its end";

    const QUrl output(QString::fromStdString(getData(statusPath)["output_url"].get<std::string>()));
    EXPECT_EQ(client(output.port()).Get(output.path().toStdString(), signedIn())->status, 403);
    const auto video = client(output.port()).Get(output.path().toStdString());
    ASSERT_TRUE(video);
    ASSERT_EQ(video->status, 200);
    const QString file = scratch.filePath(QStringLiteral("out.mp4"));
    std::ofstream(file.toStdString(), std::ios::binary) << video->body;
    const json info = probe(file);
    EXPECT_EQ(info["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(info["streams"][0]["width"], 854);
    EXPECT_EQ(info["streams"][0]["height"], 480);
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 4.0, 0.1);
}

TEST_F(StandinServiceTest, GenerationRefusalsChargeNothing)
{
    (void)signedIn();
    service.setCredits(4); // the cheapest job below costs 5
    const json good = {{"modelId", "wan-video/wan-2.7-t2v"},
                       {"input", {{"prompt", "x"}}},
                       {"output", {{"duration", 5}, {"resolution", "480p"}}}};
    struct Case
    {
        const char *name;
        json body;
        int status;
    };
    json badDuration = good;
    badDuration["output"]["duration"] = 7;
    json badResolution = good;
    badResolution["output"]["resolution"] = "4k";
    json unknownReference = good;
    unknownReference["modelId"] = "wan-video/wan-2.7-r2v";
    unknownReference["output"]["resolution"] = "720p";
    unknownReference["input"]["referenceVideos"] = {"uploads/u_00/none.mp4"};
    json unknownModel = good;
    unknownModel["modelId"] = "nope";
    json fractional = good;
    fractional["output"]["duration"] = 5.5;
    const Case cases[] = {
        {"credits short", good, 402},
        {"unknown model", unknownModel, 400},
        {"duration off the step", badDuration, 400},
        {"resolution not offered", badResolution, 400},
        {"reference never uploaded", unknownReference, 400},
        {"fractional duration", fractional, 400},
        {"no output", json{{"modelId", "wan-video/wan-2.7-t2v"}, {"input", {{"prompt", "x"}}}}, 400},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const auto result = post("/api/ai/gen-video", row.body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, row.status);
        EXPECT_TRUE(json::parse(result->body)["error"].is_string());
    }
    EXPECT_EQ(getData("/api/usage/benefits")["totalAvailableCredits"], 4);
}

TEST_F(StandinServiceTest, JobOutcomesCanBeScripted)
{
    struct Case
    {
        const char *outcome;
        std::string status;
        json error;
    };
    const Case cases[] = {{"fail", "failed", "Content policy"}, {"cancel", "canceled", nullptr}, {"never-start", "starting", nullptr}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.outcome);
        service.setJobOutcome(QString::fromLatin1(row.outcome), row.error.is_null() ? QString() : QStringLiteral("Content policy"));
        const auto created = post("/api/ai/gen-video", {{"modelId", "wan-video/wan-2.7-t2v"},
                                                        {"input", {{"prompt", "x"}}},
                                                        {"output", {{"duration", 5}, {"resolution", "480p"}}}});
        ASSERT_TRUE(created);
        const std::string path = "/api/ai/gen-video/status/" + json::parse(created->body)["data"]["job_id"].get<std::string>();
        json last;
        for (int poll = 0; poll < 5; ++poll)
            last = getData(path);
        EXPECT_EQ(last["status"], row.status);
        EXPECT_EQ(last.value("error", json()), row.error);
        EXPECT_FALSE(last.contains("output_url"));
    }
}

TEST_F(StandinServiceTest, FaultsShapeTheAnswerOfTheirRoute)
{
    service.setFault({QStringLiteral("/api/ai/models"), {}, 503, json("Down for maintenance"), {}, 0, false, false, 1});
    service.setFault({QStringLiteral("/api/usage/benefits"), {}, 500, json(nullptr), {}, 0, false, false, {}});
    service.setFault({QStringLiteral("/api/ai/gen-video/status"), {}, 200, {}, QStringLiteral("{not json"), 0, false, false, {}});
    service.setFault({QStringLiteral("/api/ai/jobs"), {}, {}, {}, {}, 0, true, false, {}});
    service.setFault({QStringLiteral("/api/auth/get-session"), {}, {}, {}, {}, 0, false, true, {}});
    service.setFault({QStringLiteral("/releases/appcast.xml"), {}, {}, {}, {}, 300, false, false, {}});

    auto models = client().Get("/api/ai/models");
    ASSERT_TRUE(models);
    EXPECT_EQ(models->status, 503);
    EXPECT_EQ(json::parse(models->body), json({{"error", "Down for maintenance"}}));
    EXPECT_EQ(client().Get("/api/ai/models")->status, 200) << "a fault with times 1 applies once";

    auto benefits = client().Get("/api/usage/benefits");
    ASSERT_TRUE(benefits);
    EXPECT_EQ(benefits->status, 500);
    EXPECT_EQ(json::parse(benefits->body), json({{"error", nullptr}}));

    auto status = client().Get("/api/ai/gen-video/status/job_123");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->body, "{not json");

    EXPECT_FALSE(client().Get("/api/ai/jobs?limit=5")) << "a truncated body fails the transfer";
    EXPECT_FALSE(client().Get("/api/auth/get-session")) << "a dropped connection has no answer";

    const auto started = std::chrono::steady_clock::now();
    auto feed = client().Get("/releases/appcast.xml");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->status, 200) << "a delay alone still answers normally";
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));

    service.reset();
    EXPECT_EQ(client().Get("/api/usage/benefits")->status, 401) << "reset clears faults and sessions";

    StandinService fromStart({QStringLiteral("--fault"), QStringLiteral("/api/ai/models=418")});
    EXPECT_EQ(client(fromStart.baseUrl().port()).Get("/api/ai/models")->status, 418);
}

TEST_F(StandinServiceTest, FeedModesAndAnalyticsIngest)
{
    struct Case
    {
        const char *mode;
        int status;
        const char *contains;
    };
    const Case cases[] = {{"newer", 200, "sparkle:version=\"2\""},
                          {"same", 200, "sparkle:shortVersionString"},
                          {"malformed", 200, "<item><enclosure"},
                          {"missing", 404, ""}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.mode);
        service.setAppcastMode(QString::fromLatin1(row.mode));
        const auto feed = client().Get("/releases/appcast.xml");
        ASSERT_TRUE(feed);
        EXPECT_EQ(feed->status, row.status);
        EXPECT_NE(feed->body.find(row.contains), std::string::npos);
    }
    service.setAppcastMode(QStringLiteral("stall"));
    httplib::Client impatient("127.0.0.1", service.baseUrl().port());
    impatient.set_read_timeout(1);
    EXPECT_FALSE(impatient.Get("/releases/appcast.xml"));

    httplib::Client gzipClient("127.0.0.1", service.baseUrl().port());
    gzipClient.set_compress(true);
    const json batch = json::array({{{"event", "App Opened"}, {"properties", {{"n", 1}}}}});
    const auto sent = gzipClient.Post("/analytics/ingest", batch.dump(), "application/json");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200);
    const json received = service.analytics();
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0]["contentEncoding"], "gzip");
    EXPECT_EQ(received[0]["body"], batch);
}

} // namespace
