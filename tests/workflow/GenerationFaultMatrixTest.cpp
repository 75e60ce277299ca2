#include "ToolViewModelHarness.h"

#include "log/LogCapture.h"
#include "support/MediaFixtures.h"
#include "workflow/GenerativeExtendViewModel.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace lumvar;
using namespace std::chrono_literals;
using test::Fixture;
using test::MediaFixtures;
using test::StandinFault;
using test::ToolViewModelHarness;

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &texts, std::ostream *os)
{
    *os << '[' << texts.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace {

// Short enough that a time-out row costs seconds, long enough for a loaded machine's loopback.
constexpr auto clientTimeout = 3s;
constexpr int stalledMs = 8000;

const QString serviceMessage = QStringLiteral("The service is resting; try again soon.");
const QString statusText = QStringLiteral("The server returned HTTP 503.");
const QString timedOutText = QStringLiteral("The request timed out.");
const QString lostText = QStringLiteral("The network connection was lost.");
const QString undecodableText = QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
const QString downloadText = QStringLiteral("Generated video could not be downloaded.");

// One request of a generation, as the stand-in's fault table names it.
struct Route
{
    const char *name;
    QString path;
    QString method;
};

const Route signUpload{"sign-upload", QStringLiteral("/api/storage/sign-upload"), QStringLiteral("POST")};
const Route uploadPut{"upload PUT", QStringLiteral("/upload"), QStringLiteral("PUT")};
const Route jobCreation{"job creation", QStringLiteral("/api/ai/gen-video"), QStringLiteral("POST")};
const Route jobStatus{"status", QStringLiteral("/api/ai/gen-video/status"), QStringLiteral("GET")};
const Route outputDownload{"output download", QStringLiteral("/outputs"), QStringLiteral("GET")};
const Route credits{"credits", QStringLiteral("/api/usage/benefits"), QStringLiteral("GET")};

enum class Kind { StatusWithMessage, StatusWithoutMessage, TimeOut, Malformed, Truncated, Dropped };

const char *name(Kind kind)
{
    switch (kind) {
    case Kind::StatusWithMessage: return "error status with a message";
    case Kind::StatusWithoutMessage: return "error status without a message";
    case Kind::TimeOut: return "time-out";
    case Kind::Malformed: return "malformed body";
    case Kind::Truncated: return "truncated body";
    case Kind::Dropped: return "dropped connection";
    }
    return "?";
}

StandinFault faultOf(const Route &route, Kind kind, std::optional<int> times)
{
    StandinFault fault;
    fault.route = route.path;
    fault.method = route.method;
    fault.times = times;
    switch (kind) {
    case Kind::StatusWithMessage:
        fault.status = 503;
        fault.error = serviceMessage.toStdString();
        break;
    case Kind::StatusWithoutMessage:
        fault.status = 503;
        break;
    case Kind::TimeOut:
        fault.delayMs = stalledMs;
        break;
    case Kind::Malformed:
        fault.status = 200;
        fault.body = QStringLiteral("{\"data\": {\"job_id\": ");
        break;
    case Kind::Truncated:
        fault.truncate = true;
        break;
    case Kind::Dropped:
        fault.drop = true;
        break;
    }
    return fault;
}

struct Row
{
    std::string what;
    std::optional<StandinFault> fault;
    std::optional<QString> jobOutcome; // the stand-in's outcome for the next job
    QString jobError;
    /// None: the run rides the fault out and ends with a result.
    std::optional<QString> message;
    QString code;
    /// Texts tolerated besides `message` where the transport decides which one the client sees.
    QStringList alsoShown{};
};

Row faultRow(const Route &route, Kind kind, std::optional<QString> message, QString code,
             std::optional<int> times = std::nullopt)
{
    return Row{std::string(route.name) + ", " + name(kind), faultOf(route, kind, times), std::nullopt, {},
               std::move(message), std::move(code)};
}

Row jobRow(const char *what, const QString &outcome, const QString &error, QString message)
{
    return Row{what, std::nullopt, outcome, error, std::move(message), QStringLiteral("job_failed")};
}

const QString unknown = QStringLiteral("unknown");
const QString none;

// Before the job exists every failure reaches the panel as the client reported it.
std::vector<Row> beforeTheJobExists()
{
    std::vector<Row> rows;
    for (const Route &route : {signUpload, jobCreation}) {
        rows.push_back(faultRow(route, Kind::StatusWithMessage, serviceMessage, unknown));
        rows.push_back(faultRow(route, Kind::StatusWithoutMessage, statusText, unknown));
        rows.push_back(faultRow(route, Kind::TimeOut, timedOutText, unknown));
        rows.push_back(faultRow(route, Kind::Malformed, undecodableText, unknown));
        rows.push_back(faultRow(route, Kind::Truncated, lostText, unknown));
        rows.push_back(faultRow(route, Kind::Dropped, lostText, unknown));
    }
    return rows;
}

// An upload's answer body is never read, so only its status, a stall and a cut connection
// matter. The stand-in refuses before reading what is sent and closes the connection, so the
// client may lose the race and see the write fail instead of the status.
std::vector<Row> theUpload()
{
    std::vector<Row> rows{
        faultRow(uploadPut, Kind::StatusWithMessage, statusText, unknown),
        faultRow(uploadPut, Kind::StatusWithoutMessage, statusText, unknown),
        faultRow(uploadPut, Kind::TimeOut, timedOutText, unknown),
        faultRow(uploadPut, Kind::Dropped, lostText, unknown),
    };
    const QStringList writeFailed{lostText, QStringLiteral("The network request could not be completed.")};
    rows[0].alsoShown = writeFailed;
    rows[1].alsoShown = writeFailed;
    rows[3].alsoShown = writeFailed;
    return rows;
}

// A failing status fetch is tried again and polling goes on: a passing fault is ridden out, one
// that never ends runs into the deadline. (A longer passing fault would meet the 45-second start
// limit: the stand-in's job reads "starting" until it is polled.)
std::vector<Row> theStatusPoll()
{
    std::vector<Row> rows;
    // No stalled fetch here: while the run waits on the wall clock, the history's timer lets the
    // virtual clock run on past the start limit. The pipeline's own tests cover that retry.
    for (const Kind kind : {Kind::StatusWithMessage, Kind::StatusWithoutMessage, Kind::Malformed, Kind::Truncated,
                            Kind::Dropped})
        rows.push_back(faultRow(jobStatus, kind, std::nullopt, none, 2));
    rows.push_back(faultRow(jobStatus, Kind::StatusWithoutMessage,
                            QStringLiteral("Video generation timed out. Please try again."), QStringLiteral("timed_out")));
    return rows;
}

// Any refusal of the result is the pipeline's own failure, and so is a success that is no movie;
// a cut transfer is the transport's.
std::vector<Row> theDownload()
{
    return {
        faultRow(outputDownload, Kind::StatusWithMessage, downloadText, QStringLiteral("download_failed")),
        faultRow(outputDownload, Kind::StatusWithoutMessage, downloadText, QStringLiteral("download_failed")),
        faultRow(outputDownload, Kind::Malformed, downloadText, QStringLiteral("download_failed")),
        faultRow(outputDownload, Kind::Truncated, lostText, unknown),
        faultRow(outputDownload, Kind::Dropped, lostText, unknown),
    };
}

// The balance is re-read twice per run; failing to read it never fails the run.
std::vector<Row> theBalance()
{
    std::vector<Row> rows;
    for (const Kind kind : {Kind::StatusWithMessage, Kind::StatusWithoutMessage, Kind::TimeOut, Kind::Malformed,
                            Kind::Truncated, Kind::Dropped})
        rows.push_back(faultRow(credits, kind, std::nullopt, none));
    return rows;
}

std::vector<Row> theJobsOwnEnd()
{
    return {
        jobRow("job failed", QStringLiteral("fail"), QStringLiteral("The model refused this clip."),
               QStringLiteral("The model refused this clip.")),
        jobRow("job cancelled", QStringLiteral("cancel"), {}, QStringLiteral("Video generation was canceled.")),
        jobRow("job never started", QStringLiteral("never-start"), {},
               QStringLiteral("Video generation did not start. Please try again.")),
    };
}

QString copyToHost(const QTemporaryDir &folder, Fixture fixture, const QString &name)
{
    const QString target = folder.filePath(name);
    QFile::copy(MediaFixtures::path(fixture), target);
    return target;
}

// Every file in the temporary folders but the results, which the history may fetch for earlier
// jobs at any time.
QStringList temporaryFiles()
{
    QStringList files;
    for (const TempFolder folder : {TempFolder::Prepared, TempFolder::HistoryExport, TempFolder::DragExport}) {
        for (const QString &name : ToolViewModelHarness::filesIn(folder))
            files.append(TempDirectory::folderName(folder) + u'/' + name);
    }
    return files;
}

// Results that are not one whole job's file: partial or temporary downloads, or `job`'s own.
QStringList strayResults(const QString &job)
{
    static const QRegularExpression jobFile(QStringLiteral("^job_[0-9a-f]+\\.mp4$"));
    QStringList stray;
    for (const QString &name : ToolViewModelHarness::filesIn(TempFolder::Generated)) {
        if (!jobFile.match(name).hasMatch() || (!job.isEmpty() && name == job + u".mp4"))
            stray.append(name);
    }
    return stray;
}

// The job the run created, from its log line; empty when it created none.
QString createdJob(const log::LogCapture &capture)
{
    const QString prefix = QStringLiteral("Lumvar: 已创建生成任务 ");
    const QStringList lines = capture.linesStartingWith(prefix);
    return lines.isEmpty() ? QString() : lines.front().mid(prefix.size()).section(u',', 0, 0);
}

std::optional<QString> errorCode(const ToolViewModelHarness &harness)
{
    const auto failed = harness.lastEvent(QStringLiteral("Generation Failed"));
    if (!failed || !failed->contains(QStringLiteral("Error Code")))
        return std::nullopt;
    return std::get<QString>(failed->at(QStringLiteral("Error Code")));
}

// Generates and waits for the run to leave `generating`.
void generateToTheEnd(GenerativeExtendViewModel &model)
{
    model.generate();
    ASSERT_TRUE(model.state().isGenerating());
    ASSERT_TRUE(test::waitUntil([&] { return !model.state().isGenerating(); }, 180s));
}

// Each row's fault, then the same panel generating again without it: the panel shows the
// failure the editor should read, the analytics carry its code, the history is read again,
// nothing is left behind, and the next Generate is unaffected.
void runRows(const std::vector<Row> &rows)
{
    ToolViewModelHarness harness;
    harness.signIn(1'000'000);
    APIClient::Timeouts timeouts;
    timeouts.request = clientTimeout;
    timeouts.upload = clientTimeout;
    harness.client.setTimeouts(timeouts);

    QTemporaryDir host;
    GenerativeExtendViewModel model(nullptr, harness.services());
    ASSERT_TRUE(test::waitUntil([&] { return !model.models().empty(); }));
    const QString source = copyToHost(host, Fixture::ShortH264, QStringLiteral("clip.mp4"));
    model.handleDrop(DroppedClip{QStringLiteral("clip.mp4"), std::nullopt, QUrl::fromLocalFile(source)});
    ASSERT_TRUE(test::waitUntil([&] { return !model.isPreparingClip() && model.droppedClip(); }, 120s));

    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.fault)
            harness.standin.setFault(*row.fault);
        if (row.jobOutcome)
            harness.standin.setJobOutcome(*row.jobOutcome, row.jobError);
        const auto filesBefore = temporaryFiles();
        const std::size_t historyReads = harness.requestCount(QStringLiteral("/api/ai/jobs"));
        log::LogCapture capture;

        generateToTheEnd(model);
        if (::testing::Test::HasFatalFailure())
            return;

        if (row.message) {
            EXPECT_TRUE(model.state().isFailed());
            const QString shown = model.state().failureMessage().value_or(QString());
            if (!row.alsoShown.contains(shown)) {
                EXPECT_EQ(shown, *row.message);
            }
            EXPECT_EQ(model.progress(), 0.0);
            EXPECT_FALSE(model.hasResult());
            EXPECT_EQ(errorCode(harness), row.code);
            EXPECT_EQ(capture.linesStartingWith(QStringLiteral("Lumvar: 生成失败 · ")),
                      QStringList{QStringLiteral("Lumvar: 生成失败 · ") + shown});
            EXPECT_GT(harness.requestCount(QStringLiteral("/api/ai/jobs")), historyReads)
                << "the history is read again before the failure shows";
            EXPECT_EQ(temporaryFiles(), filesBefore) << "a failed run leaves no file behind";
            // The history fetches the results of jobs the service says succeeded, this one and
            // earlier rows' among them, beside the run: its download may still be writing its
            // partial file when the failure shows. A partial left behind would stay.
            const QString job = createdJob(capture);
            test::waitUntil([&] { return strayResults(job).isEmpty(); }, 60s);
            EXPECT_EQ(strayResults(job), QStringList());
        } else {
            EXPECT_TRUE(model.state().isResult()) << model.state().failureMessage().value_or(QString()).toStdString();
        }

        harness.standin.clearFaults();
        harness.standin.setJobOutcome(QStringLiteral("succeed"));
        generateToTheEnd(model);
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_TRUE(model.state().isResult())
            << "the next Generate: " << model.state().failureMessage().value_or(QString()).toStdString();
    }
}

} // namespace

TEST(GenerationFaultMatrix, BeforeTheJobExistsTheClientsFailureShows) { runRows(beforeTheJobExists()); }
TEST(GenerationFaultMatrix, TheUploadFailsOnItsStatusAloneAndCutTransfers) { runRows(theUpload()); }
TEST(GenerationFaultMatrix, TheStatusPollRidesOutPassingFaultsAndEndsAtTheDeadline) { runRows(theStatusPoll()); }
TEST(GenerationFaultMatrix, ARefusedOrCutDownloadFails) { runRows(theDownload()); }
TEST(GenerationFaultMatrix, AnUnreadableBalanceNeverFailsTheRun) { runRows(theBalance()); }
TEST(GenerationFaultMatrix, TheJobsOwnEndShowsItsMessage) { runRows(theJobsOwnEnd()); }
