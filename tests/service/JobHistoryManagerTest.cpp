/*
 * Exercises JobHistoryManager against a local job service reached over loopback, with cookies from
 * a fake source and poll sleeps on a virtual clock. The fixture's members are built in dependency
 * order: service, cookies, client and then history. The client both drives jobs forward and reads
 * their status, while the history lists and polls them. Each test then checks the observable
 * results: the listed jobs, the number of sleepers on the clock, counts of recorded requests per
 * listener, captured log lines and files in the temp folders. One test calls the static
 * export-name rule directly without the fixture.
 */
#include "async/VirtualClock.h"
#include "files/TempDirectory.h"
#include "log/LogCapture.h"
#include "service/APIClient.h"
#include "service/APIResponse.h"
#include "service/JobHistoryManager.h"
#include "service/MediaProbe.h"
#include "service/VideoGenerationRequest.h"
#include "service/VideoJobStatus.h"
#include "support/AwaitTask.h"
#include "support/FakeCookieSource.h"
#include "support/MediaFixtures.h"
#include "support/ScopedUmask.h"
#include "support/StandinJobs.h"
#include "support/StandinService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>

#include <gtest/gtest.h>

using namespace lumvar;
using namespace std::chrono_literals;

namespace {

// The history against the stand-in service over loopback. Jobs move one step per status query
// ("starting", then the outcome), so a test decides when a listed job finishes; the poll's 3 s
// pass on a virtual clock the test advances by hand.
class JobHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Creates a session on the service and hands its cookie to the fake source, so the
        // client's requests carry that session.
        cookies.add(standin.storeCookie(standin.createSession(QStringLiteral("editor@example.com"), 1000)));
    }

    void TearDown() override
    {
        // Reset comes first because it stops the poll and any downloads; a poll left running would
        // keep a sleeper on the clock, and the wait below would time out.
        history.reset();
        // Let cancelled tasks wind down while everything they touch still exists.
        test::waitUntil([&] { return clock.sleeperCount() == 0; }, 2s);
    }

    QString createJob(const QString &prompt) { return test::createStandinJob(client, prompt); }

    // One status query: moves the job one step on the stand-in.
    QString queryStatus(const QString &jobID) { return test::stepStandinJob(client, jobID); }

    // A stand-in job that has finished, and the address of its result.
    std::pair<QString, QUrl> finishedJob(const QString &prompt)
    {
        const QString jobID = createJob(prompt);
        queryStatus(jobID);
        // This request is the job's second status query, so it reports the outcome, together with
        // the output address that the stepping helper does not return.
        const auto status = test::awaitTask(client.request<APIResponse<VideoJobStatus>>(
            QStringLiteral("/api/ai/gen-video/status/") + jobID, QStringLiteral("GET")));
        // A plain exception is used because gtest's ASSERT macros only work in functions returning
        // void.
        if (status.data.status != QLatin1String("succeeded") || !status.data.outputURL)
            throw std::runtime_error("the stand-in's job did not finish");
        return {jobID, *status.data.outputURL};
    }

    // Counts are cumulative over the whole test, so callers compare against absolute totals or
    // against a count taken earlier; the listener is "api" for the job API and "storage" for
    // result files.
    std::size_t requestCount(const QString &listener, const QString &pathPrefix) const
    {
        std::size_t count = 0;
        for (const auto &request : standin.requests())
            if (request.listener == listener && request.path.startsWith(pathPrefix))
                ++count;
        return count;
    }

    // Answers the job list with `jobs` from now on.
    void serveJobList(const nlohmann::json &jobs)
    {
        test::StandinFault fault;
        fault.route = QStringLiteral("/api/ai/jobs");
        fault.status = 200;
        // Wraps the entries in the shape the list answer has, {"data": {"jobs": [...]}}.
        fault.body = QString::fromStdString(nlohmann::json{{"data", {{"jobs", jobs}}}}.dump());
        standin.setFault(fault);
    }

    // Returns nullptr for an unlisted id; tests dereference the result directly, so they call it
    // only for ids the last refresh listed.
    const HistoryJob *listed(const QString &jobID) const
    {
        for (const HistoryJob &job : history.jobs())
            if (job.id() == jobID)
                return &job;
        return nullptr;
    }

    test::StandinService standin{{QStringLiteral("--job-polls"), QStringLiteral("1")}};
    test::FakeCookieSource cookies;
    APIClient client{standin.baseUrl(), cookies};
    VirtualClock clock;
    // Members initialize in declaration order, so the service and cookie source must precede the
    // client, and the client and clock must precede the history.
    JobHistoryManager history{client, clock};
};

// One job-list entry with the fields the list answer uses; it carries no output_url unless the
// caller adds one.
nlohmann::json summary(const std::string &id, const std::string &status, const std::string &prompt = "a shot")
{
    return {{"job_id", id},     {"status", status},        {"prompt", prompt},
            {"model_id", "m"}, {"model_name", "Model"}, {"created_at", "2025-01-01T00:00:00Z"}};
}

QString copyInto(TempFolder folder, const QString &source, const QString &name)
{
    const QString target = QDir(TempDirectory::ensure(folder)).filePath(name);
    // QFile::copy refuses to overwrite an existing file, so any leftover from an earlier test is
    // removed first.
    QFile::remove(target);
    if (!QFile::copy(source, target))
        throw std::runtime_error("cannot copy the fixture");
    return target;
}

} // namespace

TEST_F(JobHistoryTest, PollsOnlyWhileAJobRunsAndDownloadsAFinishedResultOnce)
{
    const QString jobID = createJob(QStringLiteral("Dolly in"));
    // The job is listed as "starting", and a pending job starts the poll, which shows up as one
    // sleeper waiting out its 3 s.
    test::awaitTask(history.refresh());
    ASSERT_EQ(history.jobs().size(), 1u);
    EXPECT_EQ(history.jobs()[0].summary.status, QStringLiteral("starting"));
    EXPECT_TRUE(history.hasLoaded());
    ASSERT_TRUE(test::waitUntil([&] { return clock.sleeperCount() == 1; }));

    // Another caller refreshing while the poll runs starts no second poll.
    test::awaitTask(history.refresh());
    // Two list requests, one for each refresh, yet still one sleeper: the second refresh did not
    // start a second poll.
    ASSERT_TRUE(test::waitUntil([&] { return requestCount(QStringLiteral("api"), QStringLiteral("/api/ai/jobs")) == 2; }));
    EXPECT_EQ(clock.sleeperCount(), 1);

    // A tick while the job still runs: one more list request, and the poll goes on.
    clock.advance(3s);
    ASSERT_TRUE(test::waitUntil([&] { return requestCount(QStringLiteral("api"), QStringLiteral("/api/ai/jobs")) == 3 && clock.sleeperCount() == 1; }));
    EXPECT_TRUE(history.isPolling());

    // The job finishes; the next tick lists it as succeeded, ends the poll and fetches the result.
    queryStatus(jobID);
    ASSERT_EQ(queryStatus(jobID), QStringLiteral("succeeded"));
    test::StandinFault slowOutput; // keeps the download running across the refreshes below
    slowOutput.route = QStringLiteral("/outputs");
    slowOutput.delayMs = 1500;
    // The delay applies once, so only this download is held for 1.5 s; the two refreshes below run
    // while it is still in flight, and the storage count of 1 later shows that they started no
    // second fetch.
    slowOutput.times = 1;
    standin.setFault(slowOutput);
    clock.advance(3s);
    ASSERT_TRUE(test::waitUntil([&] { return !history.isPolling(); }));
    EXPECT_EQ(clock.sleeperCount(), 0);
    test::awaitTask(history.refresh());
    test::awaitTask(history.refresh());

    // The aspect-ratio label appears only after the download finished and the file was probed, so
    // it marks the end of the whole fetch.
    ASSERT_TRUE(test::waitUntil([&] { return history.jobs().at(0).aspectRatioLabel.has_value(); }, 60s));
    const HistoryJob &job = history.jobs().at(0);
    ASSERT_TRUE(job.localURL);
    // The result lands in the generated folder as "<jobID>.mp4".
    EXPECT_EQ(QFileInfo(job.localURL->toLocalFile()).absoluteFilePath(),
              QDir(TempDirectory::ensure(TempFolder::Generated)).filePath(jobID + QStringLiteral(".mp4")));
    EXPECT_FALSE(job.aspectRatioLabel->isEmpty());
    EXPECT_EQ(requestCount(QStringLiteral("storage"), QStringLiteral("/outputs/")), 1u);

    // Once the file is there, refreshes link it without fetching it again, and time passing
    // brings no more list requests.
    test::awaitTask(history.refresh());
    const std::size_t listRequests = requestCount(QStringLiteral("api"), QStringLiteral("/api/ai/jobs"));
    // Thirty seconds would cover ten poll periods; with no sleeper left, nothing wakes, and
    // processEvents lets any queued work run before counting.
    clock.advance(30s);
    QCoreApplication::processEvents();
    EXPECT_EQ(requestCount(QStringLiteral("api"), QStringLiteral("/api/ai/jobs")), listRequests);
    EXPECT_EQ(requestCount(QStringLiteral("storage"), QStringLiteral("/outputs/")), 1u);
}

TEST_F(JobHistoryTest, AFailedRefreshShowsItsErrorOnlyWhenThereIsNothingToShow)
{
    // With the "fail" outcome, two status queries leave the job failed, so it is not pending and
    // never starts a poll.
    standin.setJobOutcome(QStringLiteral("fail"));
    const QString jobID = createJob(QStringLiteral("a shot"));
    queryStatus(jobID);
    queryStatus(jobID);

    struct Case
    {
        const char *name;
        bool listFirst;
    };
    for (const Case &c : {Case{"empty list", false}, Case{"list shown", true}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from an unloaded history so that the two cases cannot affect each
        // other.
        history.reset();
        if (c.listFirst) {
            test::awaitTask(history.refresh());
            ASSERT_EQ(history.jobs().size(), 1u);
        }
        const std::vector<HistoryJob> before = history.jobs();

        test::StandinFault fault;
        fault.route = QStringLiteral("/api/ai/jobs");
        fault.status = 503;
        fault.error = "The history is resting.";
        // Only the next list request fails; the refresh at the end of the loop gets a normal
        // answer.
        fault.times = 1;
        standin.setFault(fault);
        std::vector<bool> loading;
        auto connection = QObject::connect(&history, &JobHistoryManager::isLoadingChanged, [&] { loading.push_back(history.isLoading()); });
        log::LogCapture capture;
        test::awaitTask(history.refresh());
        QObject::disconnect(connection);

        // The loading flag is raised only when there is nothing to show: an empty history signals
        // true and then false, while a shown list gets no loading signal at all.
        const std::vector<bool> expectedLoading = c.listFirst ? std::vector<bool>() : std::vector<bool>({true, false});
        EXPECT_EQ(loading, expectedLoading);
        EXPECT_FALSE(history.isLoading());
        EXPECT_EQ(history.jobs(), before);
        // The error message is kept only when the list is empty, but the log line is written in
        // both cases, with the service's error text after " · ".
        EXPECT_EQ(history.errorMessage(), c.listFirst ? std::nullopt : std::optional(QStringLiteral("The history is resting.")));
        EXPECT_EQ(capture.linesStartingWith(QStringLiteral("Lumvar: 加载生成历史失败")),
                  QStringList{QStringLiteral("Lumvar: 加载生成历史失败 · The history is resting.")});
        EXPECT_FALSE(history.isPolling()) << "a failed job is not pending";

        // The next refresh clears the message as it starts.
        test::awaitTask(history.refresh());
        EXPECT_EQ(history.errorMessage(), std::nullopt);
        EXPECT_EQ(history.jobs().size(), 1u);
    }
}

TEST_F(JobHistoryTest, LinksOnlySafeCachedFilesAndDownloadsOnlyFromAcceptedAddresses)
{
    const QString landscape = test::MediaFixtures::path(test::Fixture::ShortH264);
    const QString portrait = test::MediaFixtures::path(test::Fixture::Portrait);
    // A portrait movie already cached under a listed id is linked without any download, which
    // gives it the 9:16 label.
    copyInto(TempFolder::Generated, portrait, QStringLiteral("job_cached.mp4"));
    // What a naive "<id>.mp4" would reach for the id "../planted": must never be linked.
    const QString planted = QDir(TempDirectory::root()).filePath(QStringLiteral("planted.mp4"));
    QFile::copy(landscape, planted);
    // A tool panel's own result, reported before the history lists that job.
    const QString own = copyInto(TempFolder::Prepared, landscape, QStringLiteral("own.mp4"));
    // This local file is reported before the job is listed, and it still gets linked once the job
    // appears, even though the job is listed as failed.
    history.setLocalFile(QStringLiteral("job_later"), QUrl::fromLocalFile(own));

    serveJobList(nlohmann::json::array({
        summary("job_cached", "succeeded"),
        summary("../planted", "succeeded"),
        summary("job_nooutput", "succeeded"),
        [] { auto s = summary("job_local", "succeeded"); s["output_url"] = "file:///etc/hostname"; return s; }(),
        summary("job_later", "failed"),
    }));
    log::LogCapture capture;
    test::awaitTask(history.refresh());

    // Waits for both labels and for the download-failure line, since the failure is logged
    // asynchronously.
    ASSERT_TRUE(test::waitUntil([&] {
        return listed(QStringLiteral("job_cached"))->aspectRatioLabel && listed(QStringLiteral("job_later"))->aspectRatioLabel &&
               !capture.linesStartingWith(QStringLiteral("Lumvar: 历史视频下载失败")).isEmpty();
    }, 30s));
    EXPECT_EQ(listed(QStringLiteral("job_cached"))->aspectRatioLabel, QStringLiteral("9:16"));
    EXPECT_EQ(listed(QStringLiteral("job_later"))->localURL, QUrl::fromLocalFile(own));
    EXPECT_EQ(listed(QStringLiteral("job_later"))->aspectRatioLabel, QStringLiteral("16:9"));
    EXPECT_FALSE(listed(QStringLiteral("../planted"))->localURL);
    EXPECT_FALSE(listed(QStringLiteral("job_nooutput"))->localURL);
    EXPECT_FALSE(listed(QStringLiteral("job_local"))->localURL);
    EXPECT_EQ(capture.linesStartingWith(QStringLiteral("Lumvar: 历史视频下载失败 · job_local · ")).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(QDir(TempDirectory::ensure(TempFolder::Generated)).filePath(QStringLiteral("job_local.mp4"))));
    // No entry reaches the storage listener: the cached and reported files need no fetch, and the
    // remaining entries have no fetchable address.
    EXPECT_EQ(requestCount(QStringLiteral("storage"), QStringLiteral("/")), 0u);
}

TEST(JobHistoryExport, FileNameFromThePrompt)
{
    // Each family is a single visible character made of several code points joined together.
    const QString family = QStringLiteral(u"👨‍👩‍👧");
    QString families;
    for (int i = 0; i < 45; ++i)
        families += family;
    // Empty or blank prompts give the default name, surrounding space is trimmed, and ':' and '/'
    // become '-'. The name is capped at 40 visible characters: 39 'a' plus 'é' is already 40, so
    // "/b" is cut, and 45 families become 40 whole ones with none split.
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("Generated Clip")},
        {QStringLiteral("  \n\t "), QStringLiteral("Generated Clip")},
        {QStringLiteral("  Dolly in: hero/villain"), QStringLiteral("Dolly in- hero-villain")},
        {QString(50, u'a'), QString(40, u'a')},
        {QString(39, u'a') + QStringLiteral("é/b"), QString(39, u'a') + QStringLiteral("é")},
        {families, families.left(family.size() * 40)},
    };
    for (const auto &[prompt, name] : cases) {
        HistoryJob job;
        job.summary.prompt = prompt;
        EXPECT_EQ(JobHistoryManager::exportFileName(job), name) << prompt.toStdString();
    }
}

TEST_F(JobHistoryTest, ExportForDragMakesAFreshCopyAndFallsBackToTheResultFile)
{
    HistoryJob job;
    job.summary.prompt = QStringLiteral("Dolly in: hero/villain");
    // A job with no local file has nothing to export.
    EXPECT_EQ(history.exportForDrag(job), std::nullopt);

    const QString first = copyInto(TempFolder::Generated, test::MediaFixtures::path(test::Fixture::ShortH264), QStringLiteral("job_a.mp4"));
    const QString second = copyInto(TempFolder::Generated, test::MediaFixtures::path(test::Fixture::Portrait), QStringLiteral("job_b.mp4"));
    // Downloaded results are private; the copy leaves for the user's own places with a new file's mode.
    QFile::setPermissions(second, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const test::ScopedUmask umask(022);
    job.localURL = QUrl::fromLocalFile(first);
    const auto firstCopy = history.exportForDrag(job);
    job.localURL = QUrl::fromLocalFile(second);
    const auto secondCopy = history.exportForDrag(job);
    ASSERT_TRUE(firstCopy && secondCopy);
    // Both exports take the name derived from the prompt, so the second overwrites the first; the
    // size check shows that the file now holds the second movie.
    EXPECT_EQ(*firstCopy, *secondCopy);
    const QString target = QDir(TempDirectory::ensure(TempFolder::HistoryExport)).filePath(QStringLiteral("Dolly in- hero-villain.mp4"));
    EXPECT_EQ(secondCopy->toLocalFile(), target);
    EXPECT_EQ(QFileInfo(target).size(), QFileInfo(second).size());
    EXPECT_EQ(test::permissionBits(QFile::encodeName(target).constData()), 0644);

    // The export folder cannot be made: the drag carries the result file itself.
    QDir(TempDirectory::ensure(TempFolder::HistoryExport)).removeRecursively();
    // A regular file at the export folder's path keeps the folder from being created, which forces
    // the fallback to the result file and one logged failure.
    QFile blocker(QDir(TempDirectory::root()).filePath(TempDirectory::folderName(TempFolder::HistoryExport)));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    log::LogCapture capture;
    EXPECT_EQ(history.exportForDrag(job), QUrl::fromLocalFile(second));
    EXPECT_EQ(capture.linesStartingWith(QStringLiteral("Lumvar: 历史记录导出拖拽文件失败: ")).size(), 1);
}

TEST_F(JobHistoryTest, ResetStopsThePollAndDownloadsAndARefreshFromBeforeAppliesNothing)
{
    const QString done = createJob(QStringLiteral("done"));
    queryStatus(done);
    // Two queries finish "done", while "running" stays pending, so the refresh both polls and
    // downloads.
    queryStatus(done);
    createJob(QStringLiteral("running"));
    test::StandinFault slowOutput;
    slowOutput.route = QStringLiteral("/outputs");
    slowOutput.delayMs = 1500;
    // Without a count this delay holds every result fetch for 1.5 s, so the download is still in
    // flight at reset.
    standin.setFault(slowOutput);

    test::awaitTask(history.refresh());
    ASSERT_EQ(history.jobs().size(), 2u);
    ASSERT_TRUE(test::waitUntil([&] { return clock.sleeperCount() == 1 && requestCount(QStringLiteral("storage"), QStringLiteral("/outputs/")) == 1; }));

    // A refresh from before sign-out, answered after it.
    test::StandinFault slowList;
    slowList.route = QStringLiteral("/api/ai/jobs");
    slowList.delayMs = 500;
    slowList.times = 1;
    standin.setFault(slowList);
    auto late = history.refresh();
    std::size_t jobsChanges = 0;
    // Connected after the late refresh starts, so only the changes made by reset and afterwards
    // are counted.
    QObject::connect(&history, &JobHistoryManager::jobsChanged, [&] { ++jobsChanges; });
    history.reset();
    // Reset empties the list synchronously, with exactly one change signal.
    EXPECT_EQ(jobsChanges, 1u);
    EXPECT_TRUE(history.jobs().empty());
    EXPECT_FALSE(history.hasLoaded());
    EXPECT_FALSE(history.isPolling());

    log::LogCapture capture;
    test::awaitTask(std::move(late));
    ASSERT_TRUE(test::waitUntil([&] { return clock.sleeperCount() == 0; }));
    // Long enough for the held result to have arrived had the download not been cancelled.
    test::waitUntil([] { return false; }, 2500ms);
    EXPECT_EQ(jobsChanges, 1u);
    EXPECT_TRUE(history.jobs().empty());
    EXPECT_FALSE(history.hasLoaded());
    EXPECT_FALSE(history.isPolling());
    EXPECT_EQ(clock.sleeperCount(), 0);
    // Cancelled work is not a failure.
    EXPECT_TRUE(capture.linesStartingWith(QStringLiteral("Lumvar: 加载生成历史失败")).isEmpty());
    EXPECT_TRUE(capture.linesStartingWith(QStringLiteral("Lumvar: 历史视频下载失败")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(TempDirectory::ensure(TempFolder::Generated)).filePath(done + QStringLiteral(".mp4"))));

    // Signed in again: the next refresh loads afresh.
    standin.clearFaults();
    test::awaitTask(history.refresh());
    EXPECT_TRUE(history.hasLoaded());
    EXPECT_EQ(history.jobs().size(), 2u);
}

TEST_F(JobHistoryTest, AResultWithAVeryLongIdIsDownloadedOnceAndFoundAgainOnDisk)
{
    // Reuses a real finished result's address for a listed job with a made-up id.
    const QUrl output = finishedJob(QStringLiteral("long")).second;

    // Each "." becomes "%2E": 900 bytes, far past the 255-byte limit of one file name.
    const QString longID = QStringLiteral("job.") + QString(296, u'.');
    auto listedJob = summary(longID.toStdString(), "succeeded");
    listedJob["output_url"] = output.toString().toStdString();
    serveJobList(nlohmann::json::array({listedJob}));
    log::LogCapture capture;

    test::awaitTask(history.refresh());
    ASSERT_TRUE(test::waitUntil([&] { return listed(longID)->localURL.has_value(); }, 60s))
        << capture.lines().join(u'\n').toStdString();
    const QUrl downloaded = *listed(longID)->localURL;
    const QFileInfo file(downloaded.toLocalFile());
    EXPECT_TRUE(file.isFile());
    EXPECT_EQ(file.absolutePath(), TempDirectory::ensure(TempFolder::Generated));
    // The long id is mapped to a name that fits within one file name's 255 bytes.
    EXPECT_LE(file.fileName().toUtf8().size(), 255);
    EXPECT_EQ(requestCount(QStringLiteral("storage"), QStringLiteral("/outputs/")), 1u);

    // Without what this run learned, the next refresh finds the file under the same name.
    history.reset();
    test::awaitTask(history.refresh());
    ASSERT_TRUE(listed(longID));
    // Linked once the file has been read and found to be a movie.
    ASSERT_TRUE(test::waitUntil([&] { return listed(longID)->localURL.has_value(); }, 30s));
    EXPECT_EQ(listed(longID)->localURL, downloaded);
    // A short grace period shows that no second fetch follows the link.
    test::waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(requestCount(QStringLiteral("storage"), QStringLiteral("/outputs/")), 1u);
    EXPECT_TRUE(capture.linesStartingWith(QStringLiteral("Lumvar: 历史视频下载失败")).isEmpty());
}

TEST_F(JobHistoryTest, ACachedFileThatIsNoMovieIsFetchedAfreshOrNeverLinked)
{
    const auto finished = finishedJob(QStringLiteral("pan left"));
    const QString realJob = finished.first;
    const QUrl output = finished.second;

    // A page under each job's name, as a captive portal once answered for the result.
    const QDir generated(TempDirectory::ensure(TempFolder::Generated));
    for (const QString &jobID : {realJob, QStringLiteral("job_noaddress")}) {
        QFile page(generated.filePath(jobID + QStringLiteral(".mp4")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><body>Sign in to the network</body></html>");
    }
    auto listedJob = summary(realJob.toStdString(), "succeeded");
    listedJob["output_url"] = output.toString().toStdString();
    serveJobList(nlohmann::json::array({listedJob, summary("job_noaddress", "succeeded")}));
    log::LogCapture capture;

    test::awaitTask(history.refresh());
    ASSERT_TRUE(test::waitUntil([&] {
        return listed(realJob)->localURL.has_value() &&
               !capture.linesStartingWith(QStringLiteral("Lumvar: 历史视频下载失败 · job_noaddress · ")).isEmpty();
    }, 60s)) << capture.lines().join(u'\n').toStdString();
    // The job with an address gets a fresh, playable download under the same name, costing exactly
    // one fetch.
    EXPECT_EQ(listed(realJob)->localURL, QUrl::fromLocalFile(generated.filePath(realJob + QStringLiteral(".mp4"))));
    EXPECT_TRUE(isPlayableMovieBlocking(listed(realJob)->localURL->toLocalFile()));
    EXPECT_EQ(requestCount(QStringLiteral("storage"), QStringLiteral("/outputs/")), 1u);
    // The job with no address cannot be refetched, so its bad file is deleted and never linked,
    // and a failure line names it.
    EXPECT_FALSE(listed(QStringLiteral("job_noaddress"))->localURL);
    EXPECT_FALSE(QFileInfo::exists(generated.filePath(QStringLiteral("job_noaddress.mp4"))));
}
