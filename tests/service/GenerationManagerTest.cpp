#include "async/Error.h"
#include "async/VirtualClock.h"
#include "files/TempDirectory.h"
#include "log/LogCapture.h"
#include "service/APIClient.h"
#include "service/GenerationError.h"
#include "service/GenerationManager.h"
#include "service/UserManager.h"
#include "support/AwaitTask.h"
#include "support/FakeCookieSource.h"
#include "support/MediaFixtures.h"
#include "support/RecordingServer.h"
#include "support/StandinService.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace lumvar;
using namespace std::chrono_literals;
using test::RecordingServer;

namespace {

VideoGenerationRequest requestFor(const QString &objectKey)
{
    VideoGenerationRequest request;
    request.modelId = QStringLiteral("bytedance/seedance-2.0");
    request.input.prompt = QStringLiteral("the camera keeps moving");
    if (!objectKey.isEmpty())
        request.input.referenceVideos = std::vector<QString>{objectKey};
    request.output.duration = 5;
    request.output.resolution = QStringLiteral("480p");
    return request;
}

double probedSeconds(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                            QStringLiteral("format=duration"), QStringLiteral("-of"),
                                            QStringLiteral("default=nw=1:nk=1"), path});
    probe.waitForFinished(30000);
    return probe.readAllStandardOutput().trimmed().toDouble();
}

GenerationError::Kind generationFailure(const std::function<void()> &run, QString *message = nullptr)
{
    try {
        run();
    } catch (const GenerationError &error) {
        if (message)
            *message = error.description();
        return error.kind();
    }
    ADD_FAILURE() << "no generation error";
    return GenerationError::Kind::UnreadableFile;
}

// The pipeline against the stand-in service over loopback, with a virtual clock so polls are
// instant.
class GenerationPipelineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cookies.add(standin.storeCookie(standin.createSession(QStringLiteral("editor@example.com"), 500)));
        users.setUser(CurrentUser{QStringLiteral("u1"), std::nullopt, QStringLiteral("editor@example.com"), std::nullopt});
        clock.setAutoAdvance(true);
        manager.setRetryJitter([](std::chrono::milliseconds bound) { return bound; });
    }

    test::StandinService standin{{QStringLiteral("--job-polls"), QStringLiteral("3")}};
    test::FakeCookieSource cookies;
    APIClient client{standin.baseUrl(), cookies};
    UserManager users{client};
    VirtualClock clock;
    GenerationManager manager{client, users, clock};
};

} // namespace

TEST_F(GenerationPipelineTest, RunsTheWholeRoadFromUploadToADownloadedMovie)
{
    const QString clip = test::MediaFixtures::path(test::Fixture::ShortH264);
    std::vector<double> uploadFractions;
    const QString objectKey = test::awaitTask(
        manager.uploadSourceClip(clip, [&](double f) { uploadFractions.push_back(f); }), 60s);
    EXPECT_FALSE(objectKey.isEmpty());
    ASSERT_FALSE(uploadFractions.empty());
    EXPECT_DOUBLE_EQ(uploadFractions.back(), 1.0);

    QString createdJob;
    std::vector<double> progress;
    log::LogCapture capture;
    const GeneratedExtend result = test::awaitTask(
        manager.generate(requestFor(objectKey), [&](const QString &id) { createdJob = id; },
                         [&](double p) { progress.push_back(p); }),
        120s);

    EXPECT_EQ(result.jobID, createdJob);
    EXPECT_TRUE(QFileInfo(result.localPath).isFile());
    EXPECT_EQ(QFileInfo(result.localPath).absolutePath(), TempDirectory::ensure(TempFolder::Generated));
    EXPECT_NEAR(probedSeconds(result.localPath), 5.0, 0.3);

    // 0.42 when the job exists, 0.03 per poll, 0.92 before the download and 1.0 after it.
    ASSERT_GE(progress.size(), 4u);
    EXPECT_DOUBLE_EQ(progress.front(), 0.42);
    EXPECT_NEAR(progress.at(1), 0.45, 1e-9);
    EXPECT_DOUBLE_EQ(progress.at(progress.size() - 2), 0.92);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    const QStringList created = capture.linesStartingWith(QStringLiteral("Lumvar: 已创建生成任务 "));
    ASSERT_EQ(created.size(), 1);
    const QRegularExpression line(QStringLiteral(
        "^Lumvar: 已创建生成任务 (\\S+), 模型 bytedance/seedance-2\\.0, 扣费 (\\d+) credits, duration=5s, resolution=480p$"));
    const auto match = line.match(created.first());
    ASSERT_TRUE(match.hasMatch()) << created.first().toStdString();
    EXPECT_EQ(match.captured(1), result.jobID);
    EXPECT_TRUE(users.credits().has_value()) << "the balance is read again after the download";
    EXPECT_GE(clock.now(), 9s) << "three polls, three seconds apart";

    // The same job again is served from the folder, without a request.
    const auto before = standin.requests().size();
    EXPECT_EQ(test::awaitTask(GenerationManager::download(QUrl(QStringLiteral("https://unused.invalid/x.mp4")), result.jobID)),
              result.localPath);
    EXPECT_EQ(standin.requests().size(), before);
}

TEST_F(GenerationPipelineTest, EndsWithTheJobsOwnOutcome)
{
    struct Row
    {
        const char *outcome;
        const char *error;
        const char *message;
    };
    const Row rows[] = {
        {"fail", "Content policy violation", "Content policy violation"},
        {"cancel", "", "Video generation was canceled."},
        {"never-start", "", "Video generation did not start. Please try again."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.outcome);
        standin.setJobOutcome(QString::fromUtf8(row.outcome), QString::fromUtf8(row.error));
        QString message;
        EXPECT_EQ(generationFailure([&] { test::awaitTask(manager.generate(requestFor({}), {}, {}), 60s); }, &message),
                  GenerationError::Kind::JobFailed);
        EXPECT_EQ(message, QString::fromUtf8(row.message));
    }
}

TEST_F(GenerationPipelineTest, RefusesAnUnreadableClipBeforeAnyRequest)
{
    const auto before = standin.requests().size();
    QString message;
    EXPECT_EQ(generationFailure([&] { test::awaitTask(manager.uploadSourceClip(QStringLiteral("/nonexistent/Clip 1.mov"), {})); },
                                &message),
              GenerationError::Kind::UnreadableFile);
    EXPECT_EQ(message, QStringLiteral("Cannot read the source clip Clip 1.mov."));
    EXPECT_EQ(standin.requests().size(), before);
}

// Status polling against a scripted server: exact control of each answer.
class PollingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.setAutoAdvance(true);
        manager.setRetryJitter([](std::chrono::milliseconds bound) { return bound; });
        server.on("POST", "/api/ai/gen-video", RecordingServer::Reply(200, R"({"data":{"job_id":"job/../1","cost":25}})"));
    }

    size_t statusRequests() const
    {
        size_t n = 0;
        for (const auto &r : server.requests())
            n += r.path.rfind("/api/ai/gen-video/status/", 0) == 0;
        return n;
    }

    RecordingServer server;
    test::FakeCookieSource cookies;
    APIClient client{server.url(), cookies};
    UserManager users{client};
    VirtualClock clock;
    GenerationManager manager{client, users, clock};
};

TEST_F(PollingTest, TimesOutTwentyMinutesAfterPollingBeganAndNeverHoldsAProcessingJobToTheStartLimit)
{
    server.on("GET", "/api/ai/gen-video/status/job/../1", RecordingServer::Reply(200, R"({"data":{"status":"processing"}})"));
    std::vector<double> progress;
    EXPECT_EQ(generationFailure([&] {
                  test::awaitTask(manager.generate(requestFor({}), {}, [&](double p) { progress.push_back(p); }), 60s);
              }),
              GenerationError::Kind::TimedOut);
    EXPECT_EQ(clock.now(), 1200s);
    EXPECT_EQ(statusRequests(), 400u);
    EXPECT_DOUBLE_EQ(progress.back(), 0.88);
    EXPECT_EQ(server.requests().at(1).rawPath, "/api/ai/gen-video/status/job%2F..%2F1") << "the id is one path segment";
}

TEST_F(PollingTest, RetriesOnlyWhatIsWorthRetryingAndLogsOncePerFailedPoll)
{
    struct Row
    {
        const char *name;
        RecordingServer::Reply reply;
        size_t requestsForFirstPoll;
        const char *logged;
    };
    const std::vector<Row> rows = {
        {"404 without a message is not repeated", RecordingServer::Reply(404, ""), 1, "The server returned HTTP 404."},
        {"404 with a message is repeated", RecordingServer::Reply(404, R"({"error":"No such job"})"), 5, "No such job"},
        {"503 is repeated five times", RecordingServer::Reply(503, ""), 5, "The server returned HTTP 503."},
        {"429 is repeated", RecordingServer::Reply(429, ""), 5, "The server returned HTTP 429."},
        {"an undecodable answer is repeated", RecordingServer::Reply(200, R"({"data":{"state":"x"}})"), 5,
         "The data couldn’t be read because it isn’t in the correct format."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingServer scripted;
        APIClient scriptedClient(scripted.url(), cookies);
        VirtualClock scriptedClock;
        scriptedClock.setAutoAdvance(true);
        GenerationManager scriptedManager(scriptedClient, users, scriptedClock);
        scripted.on("POST", "/api/ai/gen-video", RecordingServer::Reply(200, R"({"data":{"job_id":"j1","cost":25}})"));
        int statusCalls = 0;
        scripted.on("GET", "/api/ai/gen-video/status/j1", [&](const RecordingServer::Request &) {
            return ++statusCalls <= static_cast<int>(row.requestsForFirstPoll)
                       ? row.reply
                       : RecordingServer::Reply(200, R"({"data":{"status":"failed","error":"stop"}})");
        });
        log::LogCapture capture;
        EXPECT_EQ(generationFailure([&] { test::awaitTask(scriptedManager.generate(requestFor({}), {}, {}), 60s); }),
                  GenerationError::Kind::JobFailed);
        EXPECT_EQ(statusCalls, static_cast<int>(row.requestsForFirstPoll) + 1);
        const QStringList failures = capture.linesStartingWith(QStringLiteral("Lumvar: 轮询任务状态失败"));
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures.first(), QStringLiteral("Lumvar: 轮询任务状态失败，将继续等待 · ") + QString::fromUtf8(row.logged));
    }
}

TEST_F(PollingTest, TheFirstStatusRequestFollowsThreeSecondsAfterTheTickThatReports045)
{
    server.on("GET", "/api/ai/gen-video/status/job/../1", RecordingServer::Reply(200, R"({"data":{"status":"succeeded"}})"));
    std::vector<std::pair<double, qint64>> ticks;
    QString message;
    EXPECT_EQ(generationFailure([&] {
                  test::awaitTask(manager.generate(requestFor({}), {},
                                                   [&](double p) { ticks.emplace_back(p, clock.now().count()); }),
                                  60s);
              },
                                &message),
              GenerationError::Kind::JobFailed);
    EXPECT_EQ(message, QStringLiteral("Job succeeded but returned no video URL."));
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0], std::make_pair(0.42, qint64(0)));
    EXPECT_NEAR(ticks[1].first, 0.45, 1e-9);
    EXPECT_EQ(ticks[1].second, 3000);
}

TEST_F(PollingTest, AFailedJobWithoutAMessageGetsTheGenericText)
{
    server.on("GET", "/api/ai/gen-video/status/job/../1", RecordingServer::Reply(200, R"({"data":{"status":"failed","error":null}})"));
    QString message;
    EXPECT_EQ(generationFailure([&] { test::awaitTask(manager.generate(requestFor({}), {}, {}), 60s); }, &message),
              GenerationError::Kind::JobFailed);
    EXPECT_EQ(message, QStringLiteral("Video generation failed."));
}

TEST_F(PollingTest, CancellingWhilePollingEndsWithCancelledNotATimeOutOrFailure)
{
    server.on("GET", "/api/ai/gen-video/status/job/../1", RecordingServer::Reply(200, R"({"data":{"status":"processing"}})"));
    clock.setAutoAdvance(false);
    CancelToken token;
    auto task = manager.generate(requestFor({}), {}, {}, token);
    ASSERT_TRUE(test::waitUntil([&] { return clock.sleeperCount() > 0; }));
    token.cancel();
    EXPECT_THROW(test::awaitTask(std::move(task)), Cancelled);
}

TEST_F(PollingTest, DownloadRefusesAnythingButASuccessAndKeepsNoPartialFile)
{
    server.on("GET", "/out/denied.mp4", RecordingServer::Reply(403, "denied", "text/plain"));
    EXPECT_EQ(generationFailure([&] { test::awaitTask(GenerationManager::download(server.url(QStringLiteral("/out/denied.mp4")), QStringLiteral("j403"))); }),
              GenerationError::Kind::DownloadFailed);
    // An address the service should never give: plain http to another host is refused before any I/O.
    EXPECT_EQ(generationFailure([&] { test::awaitTask(GenerationManager::download(QUrl(QStringLiteral("http://example.org/x.mp4")), QStringLiteral("jx"))); }),
              GenerationError::Kind::DownloadFailed);
    const QDir generated(TempDirectory::ensure(TempFolder::Generated));
    const auto before = generated.entryList(QDir::Files | QDir::Hidden);
    EXPECT_FALSE(before.contains(QStringLiteral("j403.mp4")));
    EXPECT_FALSE(before.contains(QStringLiteral("jx.mp4")));
    for (const QString &name : before)
        EXPECT_FALSE(name.startsWith(u'.')) << "a partial download was left behind";

    server.on("GET", "/out/ok.mp4", RecordingServer::Reply(200, std::string(1 << 20, 'm'), "video/mp4"));
    const QString path = test::awaitTask(GenerationManager::download(server.url(QStringLiteral("/out/ok.mp4")), QStringLiteral("../up")));
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("%2E%2E%2Fup.mp4"));
    EXPECT_EQ(QFileInfo(path).size(), 1 << 20);
    EXPECT_EQ(generated.entryList(QDir::Files | QDir::Hidden).size(), before.size() + 1);
}

TEST(GenerationManagerRules, ContentTypeUploadProgressAndErrorCodes)
{
    const std::pair<const char *, const char *> types[] = {
        {"/a/Clip.MOV", "video/quicktime"}, {"/a/clip.m4v", "video/x-m4v"}, {"/a/still.JPeG", "image/jpeg"},
        {"/a/still.png", "image/png"},      {"/a/clip.mp4", "video/mp4"},   {"/a/no-extension", "video/mp4"},
    };
    for (const auto &[path, type] : types)
        EXPECT_EQ(GenerationManager::contentType(QString::fromUtf8(path)), QString::fromUtf8(type)) << path;

    std::vector<double> reported;
    GenerationManager::reportUploadProgress([&](double p) { reported.push_back(p); }, 0.0);
    GenerationManager::reportUploadProgress([&](double p) { reported.push_back(p); }, 1.0);
    EXPECT_TRUE(reported.empty()) << "handed over later, on the main thread";
    ASSERT_TRUE(test::waitUntil([&] { return reported.size() == 2; }));
    EXPECT_DOUBLE_EQ(reported[0], 0.06);
    EXPECT_DOUBLE_EQ(reported[1], 0.38);

    EXPECT_EQ(GenerationError::analyticsCodeOf(std::make_exception_ptr(GenerationError::timedOut())), QStringLiteral("timed_out"));
    EXPECT_EQ(GenerationError::analyticsCodeOf(std::make_exception_ptr(std::runtime_error("x"))), QStringLiteral("unknown"));
    EXPECT_TRUE(GenerationManager::supportedVideoExtensions().contains(QStringLiteral("mov")));
}
