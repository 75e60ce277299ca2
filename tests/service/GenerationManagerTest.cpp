/*
 * Tests for GenerationManager, which uploads a source clip, creates a generation job, polls its
 * status and downloads the resulting movie into the generated-results folder.
 * GenerationPipelineTest runs the whole path against StandinService over loopback. PollingTest and
 * the table tests script each HTTP answer with RecordingServer or RawHttpServer to check retries,
 * time-outs, cancellation, error texts and log lines. A VirtualClock set to auto-advance makes
 * every wait return at once while still counting virtual time, and an identity retry jitter makes
 * each backoff equal its bound. The download tests check that only a real movie is kept, that no
 * partial file is left behind, and that concurrent callers share one transfer.
 */
#include "async/Error.h"
#include "async/VirtualClock.h"
#include "files/TempDirectory.h"
#include "log/LogCapture.h"
#include "service/APIClient.h"
#include "service/APIResponse.h"
#include "service/GenerationError.h"
#include "service/GenerationManager.h"
#include "service/Gzip.h"
#include "service/JobHistoryManager.h"
#include "service/MediaProbe.h"
#include "service/SignedUpload.h"
#include "service/TransportError.h"
#include "service/UserManager.h"
#include "support/AwaitTask.h"
#include "support/FakeCookieSource.h"
#include "support/MediaFixtures.h"
#include "support/RawHttpServer.h"
#include "support/RecordingServer.h"
#include "support/StandinService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>

using namespace lumvar;
using namespace std::chrono_literals;
using test::RecordingServer;

namespace {

// Builds the generation request that every test sends: fixed model, prompt, 5 second duration and
// 480p output.
VideoGenerationRequest requestFor(const QString &objectKey)
{
    VideoGenerationRequest request;
    request.modelId = QStringLiteral("bytedance/seedance-2.0");
    request.input.prompt = QStringLiteral("the camera keeps moving");
    // An empty key leaves referenceVideos unset, so the job is created without a source clip; the
    // polling tests use this.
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

// Reads a whole fixture into memory; throwing here aborts the test instead of comparing against an
// empty array.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the fixture");
    return file.readAll();
}

// Names in the result folder, hidden ones (partial downloads) included.
QStringList generatedFiles()
{
    return QDir(TempDirectory::ensure(TempFolder::Generated)).entryList(QDir::Files | QDir::Hidden);
}

// Runs the callable and returns the kind of the GenerationError it throws, copying the description
// out when asked; any other exception propagates to gtest.
GenerationError::Kind generationFailure(const std::function<void()> &run, QString *message = nullptr)
{
    try {
        run();
    } catch (const GenerationError &error) {
        if (message)
            *message = error.description();
        return error.kind();
    }
    // Reached only when nothing was thrown. ADD_FAILURE already fails the test, so the returned
    // kind exists only so the function has a result.
    ADD_FAILURE() << "no generation error";
    return GenerationError::Kind::UnreadableFile;
}

// The pipeline against the stand-in service over loopback, with a virtual clock so polls are
// instant.
class GenerationPipelineTest : public ::testing::Test
{
protected:
    // Logs the user in through a service session cookie and sets the current user, so APIClient
    // and UserManager can make authenticated calls.
    void SetUp() override
    {
        cookies.add(standin.storeCookie(standin.createSession(QStringLiteral("editor@example.com"), 500)));
        users.setUser(CurrentUser{QStringLiteral("u1"), std::nullopt, QStringLiteral("editor@example.com"), std::nullopt});
        clock.setAutoAdvance(true);
        // The jitter callback returns its bound unchanged, so each retry waits exactly the maximum
        // and the virtual times asserted below are deterministic.
        manager.setRetryJitter([](std::chrono::milliseconds bound) { return bound; });
    }

    // Members are built in declaration order: the service must exist before the client reads its
    // base URL, and the cookies, client, user manager and clock must exist before the manager that
    // holds them.
    test::StandinService standin{{QStringLiteral("--job-polls"), QStringLiteral("3")}};
    test::FakeCookieSource cookies;
    APIClient client{standin.baseUrl(), cookies};
    UserManager users{client};
    VirtualClock clock;
    GenerationManager manager{client, users, clock};
};

} // namespace

// End to end: upload, job creation, three processing polls, download, then a second download call
// that is answered from the local file.
TEST_F(GenerationPipelineTest, RunsTheWholeRoadFromUploadToADownloadedMovie)
{
    const QString clip = test::MediaFixtures::path(test::Fixture::ShortH264);
    std::vector<double> uploadFractions;
    // The callback passed to uploadSourceClip receives raw transfer fractions ending at 1.0, not
    // the 0.06 to 0.38 band that reportUploadProgress maps them to.
    const QString objectKey = test::awaitTask(
        manager.uploadSourceClip(clip, [&](double f) { uploadFractions.push_back(f); }), 60s);
    EXPECT_FALSE(objectKey.isEmpty());
    ASSERT_FALSE(uploadFractions.empty());
    EXPECT_DOUBLE_EQ(uploadFractions.back(), 1.0);

    QString createdJob;
    std::vector<double> progress;
    // The capture has to exist before generate runs, or the log line announcing the job would be
    // missed.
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
    // The first poll adds 0.03 to the 0.42 reported at creation, giving 0.45; NEAR is used because
    // the sum is not exact in floating point.
    EXPECT_NEAR(progress.at(1), 0.45, 1e-9);
    EXPECT_DOUBLE_EQ(progress.at(progress.size() - 2), 0.92);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    // Progress may repeat a value but must never go back, so a later tick can never show less than
    // an earlier one.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    const QStringList created = capture.linesStartingWith(QStringLiteral("Lumvar: 已创建生成任务 "));
    ASSERT_EQ(created.size(), 1);
    // Group 1 captures the job id and group 2 the charged cost, so the log line must carry the
    // same id the callback received.
    const QRegularExpression line(QStringLiteral(
        "^Lumvar: 已创建生成任务 (\\S+), 模型 bytedance/seedance-2\\.0, 扣费 (\\d+) credits, duration=5s, resolution=480p$"));
    const auto match = line.match(created.first());
    ASSERT_TRUE(match.hasMatch()) << created.first().toStdString();
    EXPECT_EQ(match.captured(1), result.jobID);
    EXPECT_TRUE(users.credits().has_value()) << "the balance is read again after the download";
    // With --job-polls 3 the job needs three polls, each after a 3 s wait on the virtual clock, so
    // at least 9 s must have passed.
    EXPECT_GE(clock.now(), 9s) << "three polls, three seconds apart";

    // The same job again is served from the folder, without a request.
    const auto before = standin.requests().size();
    // The URL is never contacted: a file under the job's name already exists, so download returns
    // its path, and the unchanged request count below proves no request was made.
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
    // One row per terminal outcome. Outcomes without a server error text fall back to fixed
    // messages, while a failure keeps the service's own text.
    const Row rows[] = {
        {"fail", "Content policy violation", "Content policy violation"},
        {"cancel", "", "Video generation was canceled."},
        {"never-start", "", "Video generation did not start. Please try again."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.outcome);
        standin.setJobOutcome(QString::fromUtf8(row.outcome), QString::fromUtf8(row.error));
        QString message;
        // Each outcome, success excepted, ends as JobFailed; only the message tells the outcomes
        // apart.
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
    // The message names only the file, not its folder, and the request count shows the file is
    // checked before signing is asked for.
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
        // The job id contains slashes and dots, so the status path can only match if the id is
        // sent as one percent-encoded segment.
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

// A job that stays "processing" is polled until the 20 minute limit, not failed earlier as never
// started.
TEST_F(PollingTest, TimesOutTwentyMinutesAfterPollingBeganAndNeverHoldsAProcessingJobToTheStartLimit)
{
    server.on("GET", "/api/ai/gen-video/status/job/../1", RecordingServer::Reply(200, R"({"data":{"status":"processing"}})"));
    std::vector<double> progress;
    EXPECT_EQ(generationFailure([&] {
                  test::awaitTask(manager.generate(requestFor({}), {}, [&](double p) { progress.push_back(p); }), 60s);
              }),
              GenerationError::Kind::TimedOut);
    // The time-out fires at exactly 1200 s of virtual time.
    EXPECT_EQ(clock.now(), 1200s);
    // One poll every 3 s over 1200 s gives 1200 / 3 = 400 status requests.
    EXPECT_EQ(statusRequests(), 400u);
    // 0.42 plus 0.03 per poll would pass 0.88 after about sixteen polls; the last of 400 reports
    // is still 0.88, so progress stops rising there while the job runs.
    EXPECT_DOUBLE_EQ(progress.back(), 0.88);
    // Request 0 is the job POST and request 1 the first poll; its raw path shows the slashes
    // encoded as %2F, so the server's router sees one segment.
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
    // requestsForFirstPoll is how many status calls the first poll makes before it gives up: 1 for
    // a bare 404, 5 (the full retry budget) for everything retryable.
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
        // A fresh server, client and clock per row keep request counts and virtual time apart; the
        // fixture's users object is shared, since no row depends on it.
        GenerationManager scriptedManager(scriptedClient, users, scriptedClock);
        scripted.on("POST", "/api/ai/gen-video", RecordingServer::Reply(200, R"({"data":{"job_id":"j1","cost":25}})"));
        int statusCalls = 0;
        // Calls up to the row's count get the scripted reply; after that a "failed" status ends
        // the run, so the count of calls shows exactly where the first poll stopped.
        scripted.on("GET", "/api/ai/gen-video/status/j1", [&](const RecordingServer::Request &) {
            return ++statusCalls <= static_cast<int>(row.requestsForFirstPoll)
                       ? row.reply
                       : RecordingServer::Reply(200, R"({"data":{"status":"failed","error":"stop"}})");
        });
        log::LogCapture capture;
        EXPECT_EQ(generationFailure([&] { test::awaitTask(scriptedManager.generate(requestFor({}), {}, {}), 60s); }),
                  GenerationError::Kind::JobFailed);
        // The extra call is the next poll, which gets the failed status; so a failed poll does not
        // end the run, it only waits for the next one.
        EXPECT_EQ(statusCalls, static_cast<int>(row.requestsForFirstPoll) + 1);
        const QStringList failures = capture.linesStartingWith(QStringLiteral("Lumvar: 轮询任务状态失败"));
        // Exactly one log line per failed poll, however many attempts it took, ending with the
        // description of the last error.
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures.first(), QStringLiteral("Lumvar: 轮询任务状态失败，将继续等待 · ") + QString::fromUtf8(row.logged));
    }
}

// Checks when the first status request happens: the 0.45 tick is reported at 3000 ms of virtual
// time, after the poll's own wait.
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
    // "succeeded" without an output URL is still a failed job, with this fixed message.
    EXPECT_EQ(message, QStringLiteral("Job succeeded but returned no video URL."));
    // Only two ticks: creation and the single poll; no 0.92 tick comes because the download never
    // starts.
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
    // Without auto-advance the poll's wait blocks until the clock is moved, holding the run in its
    // sleep.
    clock.setAutoAdvance(false);
    CancelToken token;
    auto task = manager.generate(requestFor({}), {}, {}, token);
    // A registered sleeper means generate has created the job and is inside the poll wait, so the
    // cancel below lands mid-poll.
    ASSERT_TRUE(test::waitUntil([&] { return clock.sleeperCount() > 0; }));
    token.cancel();
    // Cancelled reaches the caller, not TimedOut or JobFailed.
    EXPECT_THROW(test::awaitTask(std::move(task)), Cancelled);
}

TEST_F(PollingTest, DownloadRefusesAnythingButASuccessAndKeepsNoPartialFile)
{
    // A 403 with a text body must fail the download and leave no file under the job's name.
    server.on("GET", "/out/denied.mp4", RecordingServer::Reply(403, "denied", "text/plain"));
    // The first download fails on the HTTP status.
    EXPECT_EQ(generationFailure([&] { test::awaitTask(GenerationManager::download(server.url(QStringLiteral("/out/denied.mp4")), QStringLiteral("j403"))); }),
              GenerationError::Kind::DownloadFailed);
    // An address the service should never give: plain http to another host is refused before any I/O.
    EXPECT_EQ(generationFailure([&] { test::awaitTask(GenerationManager::download(QUrl(QStringLiteral("http://example.org/x.mp4")), QStringLiteral("jx"))); }),
              GenerationError::Kind::DownloadFailed);
    const QDir generated(TempDirectory::ensure(TempFolder::Generated));
    const auto before = generated.entryList(QDir::Files | QDir::Hidden);
    EXPECT_FALSE(before.contains(QStringLiteral("j403.mp4")));
    EXPECT_FALSE(before.contains(QStringLiteral("jx.mp4")));
    // Names starting with a dot are the hidden partial downloads; none may remain after the
    // failures above.
    for (const QString &name : before)
        EXPECT_FALSE(name.startsWith(u'.')) << "a partial download was left behind";

    const QByteArray movie = fileBytes(test::MediaFixtures::path(test::Fixture::ShortH264));
    server.on("GET", "/out/ok.mp4", RecordingServer::Reply(200, movie.toStdString(), "video/mp4"));
    // A job id of "../up" must not leave the folder: it is percent-encoded into one file name.
    const QString path = test::awaitTask(GenerationManager::download(server.url(QStringLiteral("/out/ok.mp4")), QStringLiteral("../up")));
    // Dots and the slash become %2E and %2F, so the file stays inside the generated folder.
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("%2E%2E%2Fup.mp4"));
    EXPECT_EQ(QFileInfo(path).size(), movie.size());
    // Exactly one new file: the successful download, with nothing left from the failed ones.
    EXPECT_EQ(generated.entryList(QDir::Files | QDir::Hidden).size(), before.size() + 1);
}

TEST(GenerationManagerRules, ContentTypeUploadProgressAndErrorCodes)
{
    const std::pair<const char *, const char *> types[] = {
        {"/a/Clip.MOV", "video/quicktime"}, {"/a/clip.m4v", "video/x-m4v"}, {"/a/still.JPeG", "image/jpeg"},
        {"/a/still.png", "image/png"},      {"/a/clip.mp4", "video/mp4"},   {"/a/no-extension", "video/mp4"},
    };
    // Extensions are matched case-insensitively (MOV, JPeG), and a path with no extension gets
    // video/mp4.
    for (const auto &[path, type] : types)
        EXPECT_EQ(GenerationManager::contentType(QString::fromUtf8(path)), QString::fromUtf8(type)) << path;

    std::vector<double> reported;
    QObject receiver;
    // Each raw fraction is mapped into the upload's share of overall progress: 0.0 becomes 0.06
    // and 1.0 becomes 0.38, as asserted below.
    GenerationManager::reportUploadProgress(&receiver, [&](double p) { reported.push_back(p); }, 0.0);
    GenerationManager::reportUploadProgress(&receiver, [&](double p) { reported.push_back(p); }, 1.0);
    // Reports are queued to the receiver's thread instead of called inline, so nothing has arrived
    // right after the calls return.
    EXPECT_TRUE(reported.empty()) << "handed over later, on the main thread";
    ASSERT_TRUE(test::waitUntil([&] { return reported.size() == 2; }));
    EXPECT_DOUBLE_EQ(reported[0], 0.06);
    EXPECT_DOUBLE_EQ(reported[1], 0.38);

    // Generation errors map to a fixed analytics code; any other exception maps to "unknown".
    EXPECT_EQ(GenerationError::analyticsCodeOf(std::make_exception_ptr(GenerationError::timedOut())), QStringLiteral("timed_out"));
    EXPECT_EQ(GenerationError::analyticsCodeOf(std::make_exception_ptr(std::runtime_error("x"))), QStringLiteral("unknown"));
    EXPECT_TRUE(GenerationManager::supportedVideoExtensions().contains(QStringLiteral("mov")));
}

namespace {

// What kind of failure reached the caller, for tables of failures that must arrive unchanged.
std::string failureKind(const std::exception_ptr &error)
{
    // A null pointer means the awaited task finished without throwing.
    if (!error)
        return "none";
    try {
        std::rethrow_exception(error);
    } catch (const APIClientError &clientError) {
        // Switch has no default: a kind not listed here falls out of the try block and is reported
        // as "other".
        switch (clientError.kind()) {
        case APIClientError::Kind::Server:
            return "server";
        case APIClientError::Kind::HttpStatus:
            return "http " + std::to_string(clientError.status());
        case APIClientError::Kind::InvalidURL:
            return "invalid url";
        case APIClientError::Kind::InvalidResponse:
            return "invalid response";
        }
    } catch (const TransportError &transport) {
        return transport.kind() == TransportError::Kind::TimedOut ? "timed out" : "transport";
    } catch (const DecodingError &) {
        return "decoding";
    } catch (const Cancelled &) {
        return "cancelled";
    } catch (...) {
    }
    // Also the result for any exception type not caught above.
    return "other";
}

// Awaits the task and returns what it threw, so tables can compare failures of any result type.
template<typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        test::awaitTask(std::move(task), 60s);
    } catch (...) {
        return std::current_exception();
    }
    // A success is itself a test failure here; the null return then makes failureKind answer
    // "none".
    ADD_FAILURE() << "no failure";
    return nullptr;
}

// Writes 256 KiB of 'v' bytes to a fixed temp path, rewritten on each call; the content only needs
// a size, not a valid movie, since no test here plays it.
QString smallSourceFile()
{
    const QString path = QDir::temp().filePath(QStringLiteral("source-clip.mp4"));
    QFile file(path);
    // A short write is treated like a failed open, so a test never uploads a truncated file.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(256 * 1024, 'v')) != 256 * 1024)
        throw std::runtime_error("cannot write the source file");
    return path;
}

} // namespace

TEST_F(PollingTest, FailuresBeforeTheJobExistsReachTheCallerUnchanged)
{
    struct Row
    {
        const char *name;
        const char *route;
        RecordingServer::Reply reply;
        std::string kind;
        const char *description;
    };
    // Rows for both requests that come before a job exists: creating the job and signing the
    // upload. A decoding failure has no fixed description, so it is not compared.
    const std::vector<Row> rows = {
        {"job refused with a message", "/api/ai/gen-video", RecordingServer::Reply(402, R"({"error":"Not enough credits"})"),
         "server", "Not enough credits"},
        {"job refused without one", "/api/ai/gen-video", RecordingServer::Reply(500, "<html>oops</html>", "text/html"),
         "http 500", "The server returned HTTP 500."},
        {"job answer that is no job", "/api/ai/gen-video", RecordingServer::Reply(200, R"({"data":{"cost":5}})"), "decoding",
         nullptr},
        {"signing refused", "/api/storage/sign-upload", RecordingServer::Reply(403, R"({"error":"Uploads are closed"})"),
         "server", "Uploads are closed"},
        {"signing answer that is no signature", "/api/storage/sign-upload",
         RecordingServer::Reply(200, R"({"data":{"object_key":"k"}})"), "decoding", nullptr},
    };
    const QString source = smallSourceFile();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Replacing the route's reply per row; the shared server keeps its request log, so the
        // method check below covers every earlier row too.
        server.on("POST", row.route, row.reply);
        bool jobCreated = false;
        std::vector<double> progress;
        log::LogCapture capture;
        // Signing rows go through uploadSourceClip, all others through generate.
        const bool signing = std::string(row.route) == "/api/storage/sign-upload";
        const std::exception_ptr error =
            signing ? failureOf(manager.uploadSourceClip(source, [&](double p) { progress.push_back(p); }))
                    : failureOf(manager.generate(requestFor({}), [&](const QString &) { jobCreated = true; },
                                                 [&](double p) { progress.push_back(p); }));
        EXPECT_EQ(failureKind(error), row.kind);
        if (row.description) {
            EXPECT_EQ(errorDescription(error), QString::fromUtf8(row.description));
        }
        EXPECT_FALSE(jobCreated);
        EXPECT_TRUE(progress.empty());
        EXPECT_TRUE(capture.linesStartingWith(QStringLiteral("Lumvar: 已创建生成任务")).isEmpty());
        // Only POSTs: no status GET after a failed job creation and no storage PUT after a failed
        // signing.
        for (const auto &request : server.requests())
            EXPECT_TRUE(request.method == "POST") << "nothing follows a failed " << row.route << ": " << request.path;
    }
}

TEST_F(PollingTest, AnUploadFailingInTransferNeverShowsTheSignedAddress)
{
    // A server is started and destroyed to obtain a port with nothing listening on it.
    int closedPort = 0;
    {
        RecordingServer probe;
        closedPort = probe.port();
    }
    const std::string secret = "X-Signature=c0ffee5ecret";
    // The stall answers only after 10 s, longer than the timeouts set below allow, so this row
    // ends as a time-out.
    server.on("PUT", "/bucket/clip.mp4", RecordingServer::Reply(200, "", "text/plain", {}, 10s));
    // The refusal body echoes the signed query, so a description taken from the body would carry
    // the signature.
    server.on("PUT", "/bucket/denied.mp4", RecordingServer::Reply(403, R"({"error":"see /bucket/denied.mp4?)" + secret + "\"}"));
    // With these timeouts the 10 s stall above ends in a time-out within the test's 60 s await.
    client.setTimeouts(APIClient::Timeouts{5s, 5s, 300ms, 60s});
    struct Row
    {
        const char *name;
        std::string uploadURL;
        std::string kind;
    };
    const std::vector<Row> rows = {
        {"nothing listens", "http://127.0.0.1:" + std::to_string(closedPort) + "/bucket/clip.mp4?" + secret, "transport"},
        {"the storage stalls", server.url(QStringLiteral("/bucket/clip.mp4?") + QString::fromStdString(secret)).toString().toStdString(),
         "timed out"},
        {"the storage refuses", server.url(QStringLiteral("/bucket/denied.mp4?") + QString::fromStdString(secret)).toString().toStdString(),
         "http 403"},
    };
    const QString source = smallSourceFile();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row signs an upload pointing at its own storage address; no extra headers are
        // required.
        const nlohmann::json signedUpload = {
            {"data", {{"object_key", "uploads/k1"}, {"upload_url", row.uploadURL}, {"required_headers", nlohmann::json::object()}}}};
        server.on("POST", "/api/storage/sign-upload", RecordingServer::Reply(200, signedUpload.dump()));
        log::LogCapture capture;
        const std::exception_ptr error = failureOf(manager.uploadSourceClip(source, {}));
        EXPECT_EQ(failureKind(error), row.kind);
        const QString description = errorDescription(error);
        // Neither the signature, the storage path nor the host may appear in what the caller is
        // shown.
        for (const char *part : {"c0ffee5ecret", "bucket", "127.0.0.1"})
            EXPECT_FALSE(description.contains(QString::fromUtf8(part))) << description.toStdString();
        // The log must not carry the signature either, whatever else it records about the failure.
        for (const QString &line : capture.lines())
            EXPECT_FALSE(line.contains(QStringLiteral("c0ffee5ecret"))) << line.toStdString();
    }
}

TEST_F(PollingTest, TheStatusPollRetriesATimeOutA408AndA500)
{
    // A status reply held back 3 s then exceeds the first timeout of 250 ms, giving the time-out
    // row.
    client.setTimeouts(APIClient::Timeouts{250ms, 5s, 5s, 60s});
    struct Row
    {
        const char *name;
        RecordingServer::Reply reply;
        const char *logged;
    };
    const std::vector<Row> rows = {
        {"time-out", RecordingServer::Reply(200, R"({"data":{"status":"processing"}})", "application/json", {}, 3s),
         "The request timed out."},
        {"408", RecordingServer::Reply(408, ""), "The server returned HTTP 408."},
        {"500", RecordingServer::Reply(500, ""), "The server returned HTTP 500."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<int> statusCalls = 0;
        // atomic because the handler may run on the server's thread while the test thread reads
        // the count.
        server.on("GET", "/api/ai/gen-video/status/job/../1", [&](const RecordingServer::Request &) {
            return ++statusCalls <= 5 ? row.reply : RecordingServer::Reply(200, R"({"data":{"status":"failed","error":"stop"}})");
        });
        log::LogCapture capture;
        QString message;
        EXPECT_EQ(generationFailure([&] { test::awaitTask(manager.generate(requestFor({}), {}, {}), 60s); }, &message),
                  GenerationError::Kind::JobFailed);
        EXPECT_EQ(message, QStringLiteral("stop")) << "the poll went on after the failed fetch";
        // Five attempts of the first poll, all retried, then the next poll's call returns
        // "failed", giving 6.
        EXPECT_EQ(statusCalls.load(), 6) << "five attempts, then the next poll";
        // One log line for the failed poll, carrying the last attempt's error.
        EXPECT_EQ(capture.linesStartingWith(QStringLiteral("Lumvar: 轮询任务状态失败")),
                  QStringList{QStringLiteral("Lumvar: 轮询任务状态失败，将继续等待 · ") + QString::fromUtf8(row.logged)});
    }
}

TEST_F(PollingTest, CancellingDuringABackoffWaitEndsWithCancelledAndLogsNothing)
{
    server.on("GET", "/api/ai/gen-video/status/job/../1", RecordingServer::Reply(503, ""));
    // Manual clock: each wait stays pending until advance, so the test can stop the run inside the
    // retry backoff.
    clock.setAutoAdvance(false);
    CancelToken token;
    log::LogCapture capture;
    auto task = manager.generate(requestFor({}), {}, {}, token);
    // One sleeper is the poll's own 3 s wait before the first status request.
    ASSERT_TRUE(test::waitUntil([&] { return clock.sleeperCount() == 1; }));
    // Moving 3 s releases that wait; the request then gets 503 and the retry starts its backoff.
    clock.advance(3s); // the poll's own wait; the fetch then fails and the retry waits
    // One request sent and one sleeper again: the run is now inside the backoff, not the poll
    // wait.
    ASSERT_TRUE(test::waitUntil([&] { return statusRequests() == 1 && clock.sleeperCount() == 1; }));
    // The first backoff lasts 1 s with the jitter returning its bound.
    EXPECT_EQ(clock.nextDeadline(), clock.now() + 1s) << "the first backoff";
    token.cancel();
    EXPECT_THROW(test::awaitTask(std::move(task)), Cancelled);
    // Cancelling during the backoff prevents the second attempt.
    EXPECT_EQ(statusRequests(), 1u);
    // The poll did not fail, it was cancelled, so no failed-poll line is logged.
    EXPECT_TRUE(capture.linesStartingWith(QStringLiteral("Lumvar: 轮询任务状态失败")).isEmpty());
}

TEST_F(GenerationPipelineTest, ADownloadCutOffMidBodyLeavesNoFile)
{
    // The stand-in's storage address comes with a signed upload; its results live beside it.
    const QString source = smallSourceFile();
    const SignUploadRequest body{QStringLiteral("clip.mp4"), QStringLiteral("video/mp4"), QFileInfo(source).size()};
    // Asking the service to sign an upload reveals its storage address, which also serves the
    // /outputs results.
    const auto signedUpload = test::awaitTask(client.request<APIResponse<SignedUpload>>(
        QStringLiteral("/api/storage/sign-upload"), QStringLiteral("POST"), QByteArray::fromStdString(body.toJson().dump())));
    QUrl output = signedUpload.data.uploadURL;
    // Keeps the storage host and port but points at a result path, dropping the upload's signed
    // query.
    output.setPath(QStringLiteral("/outputs/job_0cut.mp4"));
    output.setQuery(QString());
    test::StandinFault cut;
    cut.route = QStringLiteral("/outputs");
    // Responses under /outputs are cut off mid-body.
    cut.truncate = true;
    standin.setFault(cut);

    const QDir generated(TempDirectory::ensure(TempFolder::Generated));
    const QStringList before = generated.entryList(QDir::Files | QDir::Hidden);
    const std::exception_ptr error = failureOf(GenerationManager::download(output, QStringLiteral("job_0cut")));
    // A body that ends early is a transport failure.
    EXPECT_EQ(failureKind(error), "transport");
    // The folder listing, hidden files included, is unchanged after the cut transfer.
    EXPECT_EQ(generated.entryList(QDir::Files | QDir::Hidden), before) << "neither the target nor a partial file";
}

TEST_F(PollingTest, AJobIdOfDotsNeverPollsAnotherRoute)
{
    for (const char *id : {".", ".."}) {
        SCOPED_TRACE(id);
        // "." and ".." as job ids would turn the status path into another route; the client
        // refuses to build that path.
        server.on("POST", "/api/ai/gen-video",
                  RecordingServer::Reply(200, nlohmann::json{{"data", {{"job_id", id}, {"cost", 5}}}}.dump()));
        log::LogCapture capture;
        // Every poll fails before any request, so the run reaches the 20 minute limit.
        EXPECT_EQ(generationFailure([&] { test::awaitTask(manager.generate(requestFor({}), {}, {}), 60s); }),
                  GenerationError::Kind::TimedOut);
        for (const auto &request : server.requests())
            EXPECT_EQ(request.method, "POST") << request.path;
        const QStringList failures = capture.linesStartingWith(QStringLiteral("Lumvar: 轮询任务状态失败"));
        ASSERT_FALSE(failures.isEmpty());
        // Dots are percent-encoded as %2E in the refused path; ".." gives two of them.
        EXPECT_TRUE(failures.first().endsWith(QStringLiteral("Invalid API path: /api/ai/gen-video/status/%2E") +
                                              (qstrlen(id) == 2 ? QStringLiteral("%2E") : QString())))
            << failures.first().toStdString();
    }
}

// A queued progress report whose receiver is destroyed before delivery is dropped, not delivered
// late.
TEST(GenerationManagerRules, UploadProgressStillQueuedWhenItsReceiverGoesIsDropped)
{
    std::vector<double> reported;
    QObject stays;
    {
        QObject goes;
        // Queued while goes still exists; goes is destroyed at the end of this block, before the
        // event loop runs.
        GenerationManager::reportUploadProgress(&goes, [&](double p) { reported.push_back(p); }, 0.5);
    }
    GenerationManager::reportUploadProgress(&stays, [&](double p) { reported.push_back(p); }, 1.0);
    ASSERT_TRUE(test::waitUntil([&] { return !reported.empty(); }));
    // Flushes any event still queued, so a late delivery of 0.5 would show in the check below.
    QCoreApplication::processEvents();
    // Only the report for the surviving receiver arrives: 1.0 mapped to 0.38.
    EXPECT_EQ(reported, std::vector<double>{0.38});
}

namespace {

// The run and the job history both poll the same job and both see it succeed; the result's
// transfer is slowed down so the history asks while the run's download is still going.
class SharedResultDownloadTest : public GenerationPipelineTest
{
protected:
    void TearDown() override
    {
        // The history is destroyed before the base fixture's manager and clock, then the test
        // waits up to 2 s for its pending waits on the clock to end.
        history.reset();
        test::waitUntil([&] { return clock.sleeperCount() == 0; }, 2s);
    }

    // Counts fetches of results: storage-listener requests under /outputs/.
    std::size_t resultRequests() const
    {
        std::size_t count = 0;
        for (const auto &request : standin.requests())
            if (request.listener == QLatin1String("storage") && request.path.startsWith(QLatin1String("/outputs/")))
                ++count;
        return count;
    }

    // Shares the fixture's client and clock, so the history polls the same job on the same virtual
    // time.
    JobHistoryManager history{client, clock};
};

} // namespace

TEST_F(SharedResultDownloadTest, TheRunAndTheHistoryFetchAResultOnce)
{
    test::StandinFault slow;
    slow.route = QStringLiteral("/outputs");
    // Slowing results by 1500 ms keeps the run's download open while the history also wants the
    // file.
    slow.delayMs = 1500;
    standin.setFault(slow);

    // Refreshing inside the created-job callback makes the history know the job from the start, so
    // both it and the run see it succeed.
    auto onJobCreated = [this](const QString &) { test::awaitTask(history.refresh()); };
    const GeneratedExtend result = test::awaitTask(manager.generate(requestFor({}), onJobCreated, {}), 120s);
    // Waits until the history's newest job has a local file.
    ASSERT_TRUE(test::waitUntil([&] { return !history.jobs().empty() && history.jobs().front().localURL; }, 30s));

    EXPECT_EQ(history.jobs().front().localURL, QUrl::fromLocalFile(result.localPath));
    EXPECT_TRUE(QFileInfo(result.localPath).isFile());
    // Both callers end with the same file, and the storage was asked once.
    EXPECT_EQ(resultRequests(), 1u);
}

TEST_F(SharedResultDownloadTest, ACallerThatGivesUpLeavesTheTransferToTheOther)
{
    const GeneratedExtend made = test::awaitTask(manager.generate(requestFor({}), {}, {}), 120s);
    auto status = test::awaitTask(client.request<APIResponse<VideoJobStatus>>(
        QStringLiteral("/api/ai/gen-video/status/") + made.jobID, QStringLiteral("GET")));
    ASSERT_TRUE(status.data.outputURL);
    // Removing the file forces the next download to fetch the result again.
    ASSERT_TRUE(QFile::remove(made.localPath));
    const std::size_t before = resultRequests();

    test::StandinFault slow;
    slow.route = QStringLiteral("/outputs");
    slow.delayMs = 800;
    standin.setFault(slow);
    CancelToken first;
    // Two callers ask for the same job at once; the first then gives up.
    auto firstCall = GenerationManager::download(*status.data.outputURL, made.jobID, first);
    auto secondCall = GenerationManager::download(*status.data.outputURL, made.jobID);
    // Cancelling the first must not stop the shared transfer the second is waiting on.
    first.cancel();

    EXPECT_THROW(test::awaitTask(std::move(firstCall)), Cancelled);
    EXPECT_EQ(test::awaitTask(std::move(secondCall)), made.localPath);
    EXPECT_TRUE(QFileInfo(made.localPath).isFile());
    // Exactly one extra result fetch serves both calls.
    EXPECT_EQ(resultRequests(), before + 1);
}

TEST_F(PollingTest, OnlyAMovieBecomesTheResultAndAFileThatIsNoneIsFetchedAfresh)
{
    const QStringList before = generatedFiles();
    // Answers that are not a movie: an HTML page, an empty 200 and a 204; each must fail the
    // download.
    const std::pair<const char *, RecordingServer::Reply> rows[] = {
        {"a captive portal's page", RecordingServer::Reply(200, "<html><body>Sign in to the network</body></html>", "text/html")},
        {"an empty success", RecordingServer::Reply(200, "", "video/mp4")},
        {"no content", RecordingServer::Reply(204, "", "video/mp4")},
    };
    int index = 0;
    for (const auto &[name, reply] : rows) {
        SCOPED_TRACE(name);
        const std::string route = "/out/page" + std::to_string(index) + ".mp4";
        server.on("GET", route, reply);
        const QString jobID = QStringLiteral("job_page%1").arg(index++);
        EXPECT_EQ(generationFailure([&] {
                      test::awaitTask(GenerationManager::download(server.url(QString::fromStdString(route)), jobID));
                  }),
                  GenerationError::Kind::DownloadFailed);
        // After every failure the folder is as before: no file under the job's name and no hidden
        // partial one.
        EXPECT_EQ(generatedFiles(), before) << "neither the job's name nor a partial file";
    }

    // A page kept under the job's name (by an older build, or written by anything else) does not
    // stand for the result: the result is fetched again and replaces it, then reused.
    const QString target = QDir(TempDirectory::ensure(TempFolder::Generated)).filePath(QStringLiteral("job_stale.mp4"));
    {
        QFile stale(target);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("<html><body>Storage error</body></html>");
    }
    const QByteArray movie = fileBytes(test::MediaFixtures::path(test::Fixture::ShortH264));
    server.on("GET", "/out/stale.mp4", RecordingServer::Reply(200, movie.toStdString(), "video/mp4"));
    auto resultRequests = [&] {
        std::size_t count = 0;
        for (const auto &request : server.requests())
            count += request.path == "/out/stale.mp4";
        return count;
    };
    // The first attempt replaces the stale page with the movie; the second finds a real movie and
    // reuses it, so the request count stays at 1 both times.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(test::awaitTask(GenerationManager::download(server.url(QStringLiteral("/out/stale.mp4")), QStringLiteral("job_stale"))),
                  target);
        EXPECT_EQ(fileBytes(target), movie);
        EXPECT_EQ(resultRequests(), 1u) << "fetched once, then reused";
    }
    // The kept file is checked as a playable movie, not just by its bytes.
    EXPECT_TRUE(isPlayableMovieBlocking(target));
}

TEST(GenerationManagerDownload, ACompressedCutOrMalformedAnswerIsAFailedDownload)
{
    // The index sits in front, so even the first half of this movie opens as one. Qt 6.4 reads a
    // chunk size that is not a number as the last chunk and ends the body there without an error.
    const QString source = test::MediaFixtures::generate(
        QStringLiteral("faststart-4s.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=320x180:rate=30:duration=4"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-movflags"), QStringLiteral("+faststart")});
    const QByteArray movie = fileBytes(source);
    // value() throws if compression fails, stopping the test before the rows are built.
    const std::string gzipped = gzipCompress(movie).value().toStdString();
    std::string corrupt = gzipped;
    // Changes 64 bytes at the middle of the compressed stream so it no longer inflates correctly.
    for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    const std::string whole = movie.toStdString();
    const std::size_t half = whole.size() / 2;
    // Formats a chunk size in hex, as chunked transfer encoding needs.
    auto hex = [](std::size_t n) {
        char text[32];
        std::snprintf(text, sizeof text, "%zx", n);
        return std::string(text);
    };
    using test::RawHttpServer;
    // Each row is a raw HTTP answer: a gzip body cut at half while its Content-Length claims the
    // whole, a damaged gzip body, and a chunked body whose second chunk size line is not a number.
    const std::vector<std::pair<const char *, std::string>> rows{
        {"gzip cut at half with its length",
         RawHttpServer::head(200, {"Content-Type: video/mp4", "Content-Encoding: gzip",
                                   "Content-Length: " + std::to_string(gzipped.size())}) +
             gzipped.substr(0, gzipped.size() / 2)},
        {"corrupt gzip",
         RawHttpServer::head(200, {"Content-Type: video/mp4", "Content-Encoding: gzip",
                                   "Content-Length: " + std::to_string(corrupt.size())}) +
             corrupt},
        {"malformed chunk header",
         RawHttpServer::head(200, {"Content-Type: video/mp4", "Transfer-Encoding: chunked"}) + hex(half) + "\r\n" +
             whole.substr(0, half) + "\r\nnot-a-size\r\n" + whole.substr(half) + "\r\n0\r\n\r\n"},
    };
    const QStringList before = generatedFiles();
    int index = 0;
    for (const auto &[name, answer] : rows) {
        SCOPED_TRACE(name);
        // Each connection gets the whole raw answer as is; the server sends no more than this.
        RawHttpServer server([&answer = answer](RawHttpServer::Connection &connection) { connection.send(answer); });
        const QString jobID = QStringLiteral("job_raw%1").arg(index++);
        // Every malformed answer ends in some Error, not a saved file.
        EXPECT_THROW(test::awaitTask(GenerationManager::download(server.url(QStringLiteral("/out.mp4")), jobID)), Error);
        EXPECT_EQ(generatedFiles(), before) << "neither the job's name nor a partial file";
        // Qt may send a GET again when the connection closes early; each one asks for the bytes as they are.
        ASSERT_FALSE(server.requests().empty());
        // Each request asks for identity encoding, so the bytes are not to be sent compressed.
        for (const auto &request : server.requests())
            EXPECT_NE(request.head.find("\r\nAccept-Encoding: identity"), std::string::npos);
    }
}

TEST(GenerationManagerOnce, JobCreationLostBeforeItsAnswerIsSentOnceAndReachesTheCaller)
{
    // The handler sends nothing, so each connection closes once the request has been read.
    test::RawHttpServer server([](test::RawHttpServer::Connection &connection) {
        // Every connection drops once the request is in; a second job request would be counted.
        (void)connection;
    });
    test::FakeCookieSource cookies;
    APIClient client(server.url(QString()), cookies);
    UserManager users(client);
    // Built without a clock argument; no poll is ever reached, since the job is never created.
    GenerationManager manager(client, users);
    bool jobCreated = false;
    try {
        test::awaitTask(manager.generate(requestFor({}), [&](const QString &) { jobCreated = true; }, {}));
        ADD_FAILURE() << "no error";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.kind(), TransportError::Kind::ConnectionLost);
        EXPECT_EQ(error.description(), QStringLiteral("The network connection was lost."));
    }
    // The created-job callback never runs, since no job id ever arrived.
    EXPECT_FALSE(jobCreated);
    // One POST only: job creation is not retried after a lost connection, so a job made on the
    // server is not requested twice.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().method, "POST");
}
