#include "ToolViewModelHarness.h"

#include "async/Wakeup.h"
#include "log/LogCapture.h"
#include "support/MediaFixtures.h"
#include "workflow/AppAlert.h"
#include "workflow/GenerativeExtendViewModel.h"
#include "workflow/TimelineContextProviding.h"

#include <QFile>
#include <QSignalSpy>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace lumvar;
using namespace std::chrono_literals;
using test::Fixture;
using test::MediaFixtures;
using test::ToolViewModelHarness;
using Prepared = ReferenceVideoPreparer::PreparedMedia;

namespace {

// Copies a fixture where the test may delete or watch it, as the host's own media would be.
QString hostCopy(const QTemporaryDir &folder, Fixture fixture, const QString &name)
{
    // The target sits inside the test's QTemporaryDir, so it disappears when that folder goes out
    // of scope; QFile::copy does not overwrite, and its result is not checked here.
    const QString target = folder.filePath(name);
    QFile::copy(MediaFixtures::path(fixture), target);
    return target;
}

DroppedClip clipAt(const QString &name, const QString &path)
{
    // The middle field stays empty, so each drop in these tests carries only a display name and a
    // local file URL.
    return DroppedClip{name, std::nullopt, QUrl::fromLocalFile(path)};
}

// Drops the clip and waits until it is the panel's applied clip.
void applyClip(GenerativeExtendViewModel &model, const QString &name, const QString &path)
{
    model.handleDrop(clipAt(name, path));
    // Matching the name as well as the end of preparation keeps an earlier applied clip from
    // satisfying the wait when this drop replaces it; the long timeout leaves room for a
    // transcode.
    ASSERT_TRUE(test::waitUntil([&] { return !model.isPreparingClip() && model.droppedClip() && model.droppedClip()->name == name; },
                                120s));
}

void waitForModels(ToolViewModel &model)
{
    // The catalog is requested after construction without any call from the test, and generation
    // and model selection rely on it, so tests wait for a non-empty list first.
    ASSERT_TRUE(test::waitUntil([&] { return !model.models().empty(); }));
}

// Generates and waits for the run to leave `generating`.
void generateToTheEnd(ToolViewModel &model)
{
    model.generate();
    // Checking right after generate() requires the run to start synchronously; a gate that blocks
    // would leave the model idle and stop the test here.
    ASSERT_TRUE(model.state().isGenerating());
    ASSERT_TRUE(test::waitUntil([&] { return !model.state().isGenerating(); }, 120s));
}

// A prepare that the test lets finish, and that counts the preparations that ended.
QCoro::Task<Prepared> counted(QCoro::Task<Prepared> preparation, int &ended)
{
    // The counter is bumped on success and on failure alike, so a test can wait until every
    // preparation has finished whatever its outcome; the exception is rethrown so the model still
    // sees the failure.
    try {
        Prepared prepared = co_await std::move(preparation);
        ++ended;
        co_return prepared;
    } catch (...) {
        ++ended;
        throw;
    }
}

QCoro::Task<Prepared> heldBack(Wakeup &gate, GenerativeExtendViewModel::ClipIntake::Prepare prepare, QString path,
                               QObject *context, ReferenceVideoPreparer::ProgressHandler onProgress)
{
    // Not even the wrapped prepare is called before the gate fires, so the test decides when each
    // preparation begins and therefore the order in which they end.
    co_await gate.wait();
    auto preparation = prepare(std::move(path), context, std::move(onProgress));
    Prepared prepared = co_await std::move(preparation);
    co_return prepared;
}

// The host side of the timeline line: the test hands snapshots in as the bridge would.
class ScriptedTimeline final : public TimelineContextProviding
{
public:
    // The handler is only stored, so snapshots reach the model solely when the test invokes it;
    // refresh has nothing to do.
    void start(SnapshotHandler onSnapshot) override { handler = std::move(onSnapshot); }
    void refresh() override {}
    SnapshotHandler handler;
};

std::ptrdiff_t count(const std::vector<QString> &names, const QString &name)
{
    // Counts exact matches, used to check how many times a named analytics event was tracked.
    return std::count(names.begin(), names.end(), name);
}

std::optional<QString> analyticsText(const std::optional<AnalyticsProperties> &properties, const QString &key)
{
    // Returns nullopt when the event or the key is missing, so comparisons against an expected
    // string fail instead of throwing; std::get still throws if the stored value is not a QString.
    if (!properties || !properties->contains(key))
        return std::nullopt;
    return std::get<QString>(properties->at(key));
}

} // namespace

// Drops a large clip that needs transcoding, then a short one while the first is still running,
// and checks that only the second is applied and that nothing of the first remains.
TEST(GenerativeExtendIntake, OfTwoQuickDropsOnlyTheSecondReachesThePanel)
{
    ToolViewModelHarness harness;
    QTemporaryDir host;
    const QString second = hostCopy(host, Fixture::ShortH264, QStringLiteral("second.mp4"));

    // Reaches 2 only once both preparations have ended, including the one that was superseded.
    int ended = 0;
    auto intake = GenerativeExtendViewModel::ClipIntake::standard();
    // The standard prepare is captured by value so the wrapper can still call it after it takes
    // its place in intake.
    intake.prepare = [&, prepare = intake.prepare](QString path, QObject *context, ReferenceVideoPreparer::ProgressHandler onProgress) {
        // The second drop's own progress is kept out, so any value seen after it is the first's.
        if (path == second)
            onProgress = {};
        return counted(prepare(std::move(path), context, std::move(onProgress)), ended);
    };
    GenerativeExtendViewModel model(nullptr, harness.services(), intake);

    // A large clip is transcoded: a rewritten file of ours, reported while it runs.
    model.handleDrop(clipAt(QStringLiteral("Large.mp4"), MediaFixtures::path(Fixture::TooLarge)));
    // Waiting for progress above zero makes sure the first drop is mid-transcode when the second
    // one arrives.
    ASSERT_TRUE(test::waitUntil([&] { return model.prepareProgress() > 0; }, 120s));
    std::vector<double> progressAfterSecondDrop;
    // Connected only now, so the recorded values begin at the second drop.
    QObject::connect(&model, &GenerativeExtendViewModel::prepareProgressChanged,
                     [&] { progressAfterSecondDrop.push_back(model.prepareProgress()); });
    model.handleDrop(clipAt(QStringLiteral("Second.mp4"), second));
    // The preparing name switches at once, before either preparation has finished.
    EXPECT_EQ(model.preparingClipName(), QStringLiteral("Second.mp4"));

    // Waiting for both preparations to end, then for media info, then draining the event queue
    // gives any late signal from the stale preparation a chance to arrive before the checks.
    ASSERT_TRUE(test::waitUntil([&] { return ended == 2; }, 240s));
    ASSERT_TRUE(test::waitUntil([&] { return model.droppedClipMediaInfo().has_value(); }));
    QCoreApplication::processEvents();

    ASSERT_TRUE(model.droppedClip());
    EXPECT_EQ(model.droppedClip()->name, QStringLiteral("Second.mp4"));
    EXPECT_EQ(model.droppedClip()->mediaURL, QUrl::fromLocalFile(second));
    EXPECT_NEAR(model.droppedClip()->durationSeconds.value_or(0), 3.0, 0.1);
    EXPECT_FALSE(model.isPreparingClip());
    EXPECT_TRUE(std::all_of(progressAfterSecondDrop.begin(), progressAfterSecondDrop.end(), [](double v) { return v == 0; }))
        << "the first drop's progress reached the panel";
    // The superseded transcode wrote into the prepared folder; that folder must now be empty,
    // while the host's own file below must survive.
    EXPECT_TRUE(ToolViewModelHarness::filesIn(TempFolder::Prepared).isEmpty()) << "the stale transcode was kept";
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_EQ(model.droppedClipMediaInfo()->width, 320);
    EXPECT_TRUE(model.droppedClipThumbnail().has_value());
    // Exactly one tracked addition: the superseded drop reports nothing.
    EXPECT_EQ(count(harness.tracked(), QStringLiteral("Source Clip Added")), 1);
}

// Each row applies a good clip first, then drops one that fails validation or preparation, and
// expects the row's alert, exactly one log line with the row's prefix, and the earlier clip left
// applied.
TEST(GenerativeExtendIntake, ARejectedOrUnpreparableClipAlertsOnlyForTheCurrentDrop)
{
    struct Row
    {
        const char *name;
        Fixture fixture;
        // The alert the shared presenter must show for this row's failure.
        std::optional<AppAlert> alert;
        const char *logPrefix;
    };
    const Row rows[] = {
        {"text.mp4", Fixture::TextAsMp4, AppAlert::notAVideo(), "Lumvar: 拖入片段未通过校验 · "},
        {"sound.mov", Fixture::AudioOnly, AppAlert::clipPrepareFailed(), "Lumvar: 源片准备失败 · "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ToolViewModelHarness harness;
        QTemporaryDir host;
        GenerativeExtendViewModel model(nullptr, harness.services());
        applyClip(model, QStringLiteral("kept.mp4"), hostCopy(host, Fixture::ShortH264, QStringLiteral("kept.mp4")));
        const std::optional<DroppedClip> kept = model.droppedClip();

        log::LogCapture capture;
        model.handleDrop(clipAt(QString::fromUtf8(row.name), MediaFixtures::path(row.fixture)));
        // The alert is raised asynchronously, so the test waits for one to be present before
        // comparing it with the row's.
        ASSERT_TRUE(test::waitUntil([&] { return AppAlertPresenter::shared().current().has_value(); }, 60s));
        EXPECT_EQ(AppAlertPresenter::shared().current(), row.alert);
        // Exactly one line with the prefix: the failure is logged once.
        EXPECT_EQ(capture.linesStartingWith(QString::fromUtf8(row.logPrefix)).size(), 1);
        EXPECT_FALSE(model.isPreparingClip());
        EXPECT_EQ(model.preparingClipName(), std::nullopt);
        EXPECT_EQ(model.droppedClip(), kept) << "a failed drop leaves the applied clip as it was";
    }

    // A first drop whose preparation fails only after a second drop began: logged, never shown,
    // and the second drop's preparing row stays.
    ToolViewModelHarness harness;
    QTemporaryDir host;
    Wakeup releaseFirst;
    Wakeup releaseSecond;
    // Counts prepare calls; each is parked at its gate, so a count of 1 means the first drop got
    // past validation and its preparation is waiting.
    int waiting = 0;
    const QString audioOnly = MediaFixtures::path(Fixture::AudioOnly);
    auto intake = GenerativeExtendViewModel::ClipIntake::standard();
    intake.prepare = [&, prepare = intake.prepare](QString path, QObject *context, ReferenceVideoPreparer::ProgressHandler onProgress) {
        ++waiting;
        // The audio-only path marks the first drop; every other path belongs to the second.
        Wakeup &gate = path == audioOnly ? releaseFirst : releaseSecond;
        return heldBack(gate, prepare, std::move(path), context, std::move(onProgress));
    };
    GenerativeExtendViewModel model(nullptr, harness.services(), intake);
    log::LogCapture capture;
    model.handleDrop(clipAt(QStringLiteral("sound.mov"), audioOnly));
    ASSERT_TRUE(test::waitUntil([&] { return waiting == 1; }, 60s)) << "validated, now preparing";
    model.handleDrop(clipAt(QStringLiteral("next.mp4"), hostCopy(host, Fixture::ShortH264, QStringLiteral("next.mp4"))));
    ASSERT_TRUE(test::waitUntil([&] { return waiting == 2; }, 60s));
    // Only the first is released, so its preparation fails while the second is still held, after
    // it has already been superseded.
    releaseFirst.fire();
    ASSERT_TRUE(test::waitUntil([&] { return !capture.linesStartingWith(QStringLiteral("Lumvar: 源片准备失败 · ")).isEmpty(); }, 60s));
    EXPECT_EQ(AppAlertPresenter::shared().current(), std::nullopt);
    // The second drop's preparing state must survive the stale failure.
    EXPECT_TRUE(model.isPreparingClip());
    EXPECT_EQ(model.preparingClipName(), QStringLiteral("next.mp4"));
    // Releasing the second lets it finish normally and become the applied clip.
    releaseSecond.fire();
    ASSERT_TRUE(test::waitUntil([&] { return model.droppedClip().has_value(); }, 60s));
    EXPECT_EQ(model.droppedClip()->name, QStringLiteral("next.mp4"));
}

// Applied files inside the prepared folder belong to the model and are deleted when the clip is
// replaced, removed or reset; files in the host's folder are left alone in all three cases.
TEST(GenerativeExtendIntake, OnlyFilesThePreparationWroteAreDeleted)
{
    enum class Action { Replace, Remove, Reset };
    struct Row
    {
        const char *what;
        Fixture fixture; // short: used as it is; long: cut into a file of ours
        Action action;
        bool deleted;
    };
    const Row rows[] = {
        {"host file replaced", Fixture::ShortH264, Action::Replace, false},
        {"host file removed", Fixture::ShortH264, Action::Remove, false},
        {"host file reset", Fixture::ShortH264, Action::Reset, false},
        {"prepared file replaced", Fixture::LongH264, Action::Replace, true},
        {"prepared file removed", Fixture::LongH264, Action::Remove, true},
        {"prepared file reset", Fixture::LongH264, Action::Reset, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ToolViewModelHarness harness;
        QTemporaryDir host;
        GenerativeExtendViewModel model(nullptr, harness.services());
        applyClip(model, QStringLiteral("first.mp4"), hostCopy(host, row.fixture, QStringLiteral("first.mp4")));
        const QString applied = model.droppedClip()->mediaURL->toLocalFile();
        // Ownership is read from the path: a prepared file lives under the prepared folder, while
        // a short clip is applied from the host copy itself.
        EXPECT_EQ(applied.contains(QStringLiteral("/LumvarPrepared/")), row.deleted);

        switch (row.action) {
        case Action::Replace:
            applyClip(model, QStringLiteral("other.mp4"), hostCopy(host, Fixture::ShortH264, QStringLiteral("other.mp4")));
            break;
        case Action::Remove:
            model.clearSourceClip();
            break;
        case Action::Reset:
            model.reset();
            break;
        }
        // The old file's survival depends only on ownership, and only Replace leaves a clip
        // applied afterwards.
        EXPECT_EQ(QFileInfo::exists(applied), !row.deleted);
        EXPECT_EQ(model.droppedClip().has_value(), row.action == Action::Replace);
    }

    // Dropping our own prepared file again keeps it: it is the clip the panel now points at.
    ToolViewModelHarness harness;
    QTemporaryDir host;
    GenerativeExtendViewModel model(nullptr, harness.services());
    applyClip(model, QStringLiteral("long.mp4"), hostCopy(host, Fixture::LongH264, QStringLiteral("long.mp4")));
    const QString prepared = model.droppedClip()->mediaURL->toLocalFile();
    // The prepared path itself is dropped, so the file being replaced is also the one now applied
    // and must not be deleted.
    applyClip(model, QStringLiteral("again.mp4"), prepared);
    EXPECT_TRUE(QFileInfo::exists(prepared));
    model.clearSourceClip();
    EXPECT_FALSE(QFileInfo::exists(prepared)) << "still ours, so removed with the clip";
}

// For each action, a run held at its first poll sees the panel move on; the job still completes
// into history, but none of its progress, result, toast or success event reaches the panel.
TEST(GenerativeExtendGeneration, AClipAppliedOrAResetDuringARunLeavesThePanelIdleAndTheResultInTheHistory)
{
    enum class Action { ApplyClip, Reset, RemoveClip };
    for (const Action action : {Action::ApplyClip, Action::Reset, Action::RemoveClip}) {
        SCOPED_TRACE(static_cast<int>(action));
        ToolViewModelHarness harness;
        harness.signIn();
        QTemporaryDir host;
        GenerativeExtendViewModel model(nullptr, harness.services());
        waitForModels(model);
        applyClip(model, QStringLiteral("clip.mp4"), hostCopy(host, Fixture::ShortH264, QStringLiteral("clip.mp4")));

        // Held at its first poll until the panel has moved on.
        harness.clock.setAutoAdvance(false);
        model.generate();
        // A sleeper on the clock means the run is parked at its poll, and progress of at least
        // 0.42 places it past the upload's share.
        ASSERT_TRUE(test::waitUntil([&] { return harness.clock.sleeperCount() > 0 && model.progress() >= 0.42; }, 60s));
        // Recording starts before the action, so any progress the abandoned run emits afterwards
        // is caught.
        test::ProgressRecorder progress(model);
        switch (action) {
        case Action::ApplyClip:
            applyClip(model, QStringLiteral("newer.mp4"), hostCopy(host, Fixture::ShortH264, QStringLiteral("newer.mp4")));
            break;
        case Action::Reset:
            model.reset();
            break;
        case Action::RemoveClip:
            model.clearSourceClip();
            break;
        }
        // The panel turns idle at once, while the run is still parked.
        EXPECT_TRUE(model.state().isIdle());

        // Letting the clock run again lets the abandoned job finish; a local URL in its history
        // entry means the result was downloaded.
        harness.clock.setAutoAdvance(true);
        ASSERT_TRUE(test::waitUntil([&] { return !harness.history.jobs().empty() && harness.history.jobs().front().localURL; }, 60s));
        QCoreApplication::processEvents();
        EXPECT_TRUE(model.state().isIdle());
        EXPECT_EQ(model.generatedMediaURL(), std::nullopt);
        EXPECT_FALSE(model.isToastVisible());
        EXPECT_TRUE(progress.values.empty());
        EXPECT_EQ(count(harness.tracked(), QStringLiteral("Generation Succeeded")), 0);
        // The download stays on disk for the history even though the panel never showed it.
        EXPECT_TRUE(QFileInfo::exists(harness.history.jobs().front().localURL->toLocalFile()));
    }
}

// validation reports the first unmet condition: no clip, clip still preparing, catalog not loaded,
// not enough credits, then a run already going; each hint appears only once the earlier conditions
// are met.
TEST(GenerativeExtendGeneration, TheGateDecidesInItsOrder)
{
    ToolViewModelHarness harness;
    test::StandinFault noCatalog;
    // Catalog requests fail with 503, so once a clip is applied the gate stops at the models step.
    noCatalog.route = QStringLiteral("/api/ai/models");
    noCatalog.status = 503;
    harness.standin.setFault(noCatalog);
    QTemporaryDir host;
    GenerativeExtendViewModel model(nullptr, harness.services());
    const auto hint = [](const char *text) { return GenerateValidation::blocked(GenerateBlock::hint(QString::fromUtf8(text))); };

    // The argument is the credit balance; 1000 keeps credits out of the way while the earlier
    // steps are checked.
    EXPECT_EQ(model.validation(1000), hint("Drag a clip from Final Cut Pro to start generating."));
    model.handleDrop(clipAt(QStringLiteral("clip.mp4"), hostCopy(host, Fixture::ShortH264, QStringLiteral("clip.mp4"))));
    EXPECT_EQ(model.validation(1000), hint("Preparing source clip…"));
    ASSERT_TRUE(test::waitUntil([&] { return model.droppedClip().has_value(); }, 60s));
    // Waiting for a catalog request and for loading to end means the failure has actually
    // happened, not merely that loading has not begun.
    ASSERT_TRUE(test::waitUntil(
        [&] { return harness.requestCount(QStringLiteral("/api/ai/models")) > 0 && !model.isCatalogLoading(); }));
    EXPECT_EQ(model.validation(1000), hint("Waiting for models to load."));

    harness.standin.clearFaults();
    test::awaitTask(model.loadCatalog());
    ASSERT_EQ(model.selectedModelID(), QStringLiteral("bytedance/seedance-2.0"));
    // 4 s at 480p, 0.05 per second, audio factor 1.5: 7.5, rounded up; usual time 60 s.
    const GenerateValidation ready = GenerateValidation::ready(8, QStringLiteral("1 min"));
    // An unknown balance passes, a balance equal to the cost passes, and one credit short is a
    // warning rather than a hint.
    EXPECT_EQ(model.validation(std::nullopt), ready);
    EXPECT_EQ(model.validation(8), ready);
    EXPECT_EQ(model.validation(7), GenerateValidation::blocked(GenerateBlock::warning(
                                       QStringLiteral("Not enough credits. Click your account icon to buy more."))));

    // Signing in with 7 credits and refreshing gives the model a known balance below the cost, so
    // generate is refused by the gate.
    harness.signIn(7);
    test::awaitTask(harness.users.refreshCredits());
    model.generate();
    EXPECT_TRUE(model.state().isIdle()) << "a blocked gate starts nothing";
    // With the balance unknown the gate lets it through; the run then fails at its sign-in check.
    harness.users.clear();
    model.generate();
    // Once a run is under way, the gate reports it ahead of every other condition.
    EXPECT_EQ(model.validation(1000), hint("A generation is in progress. Reset to start another."));
    ASSERT_TRUE(test::waitUntil([&] { return model.state().isFailed(); }, 60s));
}

// A single successful run with a model that does not offer the chosen resolution, a fractional
// duration and a whitespace-only prompt, checking progress, toast, log lines, the job sent,
// analytics and drag export.
TEST(GenerativeExtendGeneration, ARunMovesThroughItsMilestonesAndSendsWhatThePanelShows)
{
    ToolViewModelHarness harness;
    harness.signIn();
    QTemporaryDir host;
    GenerativeExtendViewModel model(nullptr, harness.services());
    waitForModels(model);
    applyClip(model, QStringLiteral("Beach/Take 1.mov"), hostCopy(host, Fixture::ShortH264, QStringLiteral("take.mp4")));
    model.selectModel(QStringLiteral("wan-video/wan-2.7-r2v"));
    model.setResolution(OutputResolution::p480); // not offered: sent as 720p, reported as chosen
    // A fractional duration; the job below shows what was sent for it.
    model.setDuration(6.5);
    // Whitespace and newlines only, which counts as a blank prompt.
    model.setPrompt(QStringLiteral("  \n  "));

    test::ProgressRecorder progress(model);
    // The clock runs ahead whenever someone sleeps, so the toast's two seconds can be over by the
    // time the run is seen to end: what it showed is recorded as it shows.
    std::vector<std::pair<bool, QString>> toasts;
    QObject::connect(&model, &ToolViewModel::isToastVisibleChanged, &model,
                     [&] { toasts.emplace_back(model.isToastVisible(), model.toastMessage()); });
    log::LogCapture capture;
    generateToTheEnd(model);

    ASSERT_TRUE(model.state().isResult()) << model.state().failureMessage().value_or(QString()).toStdString();
    const std::vector<double> &seen = progress.values;
    // At least seven values: the two opening steps, the four milestones and the final 1.0.
    ASSERT_GE(seen.size(), 7u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(seen.front(), 0.02);
    EXPECT_DOUBLE_EQ(seen.at(1), 0.06);
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    // Each milestone must appear exactly, within 1e-9, not merely be passed over.
    for (const double milestone : {0.38, 0.42, 0.45, 0.92})
        EXPECT_NE(std::find_if(seen.begin(), seen.end(), [&](double v) { return std::abs(v - milestone) < 1e-9; }), seen.end())
            << milestone;
    for (const double v : seen)
        EXPECT_FALSE(v > 0.38 + 1e-9 && v < 0.42 - 1e-9) << "the upload stays within its share: " << v;

    ASSERT_TRUE(model.generatedMediaURL());
    const QString result = model.generatedMediaURL()->toLocalFile();
    EXPECT_TRUE(QFileInfo(result).isFile());
    EXPECT_TRUE(model.hasResult());
    EXPECT_TRUE(model.showsPromptResultTip());
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.front(), std::make_pair(true, QStringLiteral("Extension ready")));
    EXPECT_EQ(capture.linesStartingWith(QStringLiteral("Lumvar: 源片已上传 · ")).size(), 1);
    // The completion line ends with the local path of the result, and it is logged once.
    EXPECT_EQ(capture.linesStartingWith(QStringLiteral("Lumvar: 生成完成 · ")), QStringList{QStringLiteral("Lumvar: 生成完成 · ") + result});

    // What the service was asked: the default prompt for a blank one, 7 s, the resolution offered.
    ASSERT_TRUE(test::waitUntil([&] { return !harness.history.jobs().empty() && harness.history.jobs().front().localURL; }));
    const VideoJobSummary &job = harness.history.jobs().front().summary;
    EXPECT_EQ(job.prompt, GenerativeExtendViewModel::defaultExtendPrompt());
    EXPECT_EQ(job.duration, 7);
    EXPECT_EQ(job.resolution, QStringLiteral("720p"));
    EXPECT_EQ(job.modelID, QStringLiteral("wan-video/wan-2.7-r2v"));
    EXPECT_EQ(harness.history.jobs().front().localURL, model.generatedMediaURL());

    const auto started = harness.lastEvent(QStringLiteral("Generation Started"));
    ASSERT_TRUE(started);
    // Analytics reports the length of the text as typed, two spaces, a newline and two spaces,
    // giving 5, not the length of the default prompt sent instead.
    EXPECT_EQ(std::get<std::int64_t>(started->at(QStringLiteral("Prompt Length"))), 5);
    EXPECT_EQ(std::get<std::int64_t>(started->at(QStringLiteral("Output Duration Seconds"))), 7);
    // Analytics keeps the resolution that was chosen, while the job above records the one actually
    // sent.
    EXPECT_EQ(analyticsText(started, QStringLiteral("Resolution")), QStringLiteral("480p"));
    EXPECT_GT(std::get<std::int64_t>(started->at(QStringLiteral("Source Clip Size Bytes"))), 0);
    const auto succeeded = harness.lastEvent(QStringLiteral("Generation Succeeded"));
    ASSERT_TRUE(succeeded);
    EXPECT_GE(std::get<double>(succeeded->at(QStringLiteral("Elapsed Seconds"))), 3.0) << "at least one poll passed";

    // The result goes out under the clip's name; a second drag replaces the first copy.
    const std::optional<QUrl> dragged = model.dragExportURL();
    ASSERT_TRUE(dragged);
    // The slash in the clip name becomes a dash, and " Extended" plus an mp4 suffix is appended.
    EXPECT_EQ(QFileInfo(dragged->toLocalFile()).fileName(), QStringLiteral("Beach-Take 1 Extended.mp4"));
    EXPECT_EQ(QFileInfo(dragged->toLocalFile()).absolutePath(), TempDirectory::ensure(TempFolder::DragExport));
    // Truncating the exported copy and asking again shows the copy is rewritten from the result,
    // not reused as it stands.
    QFile::resize(dragged->toLocalFile(), 10);
    EXPECT_EQ(model.dragExportURL(), dragged);
    EXPECT_EQ(QFileInfo(dragged->toLocalFile()).size(), QFileInfo(result).size());

    // A new Generate clears the result first and starts again at 0.02.
    progress.values.clear();
    model.generate();
    EXPECT_EQ(model.generatedMediaURL(), std::nullopt);
    // Exactly one value right after generate: the result is cleared and progress restarts
    // synchronously.
    EXPECT_EQ(progress.values, std::vector<double>{0.02});
    // The second run is waited out so it does not outlive the harness.
    ASSERT_TRUE(test::waitUntil([&] { return !model.state().isGenerating(); }, 120s));
}

// Each row makes one step of the run fail and checks the panel's text, the analytics error code, a
// single log line and a fresh read of the job history.
TEST(GenerativeExtendGeneration, EachFailureShowsItsTextAndReportsItsCode)
{
    struct Row
    {
        const char *what;
        const char *message; // null: the service client's own text
        const char *code;
    };
    const Row rows[] = {
        {"not signed in", "Please sign in before generating.", "not_logged_in"},
        {"model without reference videos", "This model cannot extend from a source clip.", "job_failed"},
        {"job failed", "The model refused this clip.", "job_failed"},
        {"upload refused", nullptr, "unknown"},
        {"result refused", "Generated video could not be downloaded.", "download_failed"},
    };
    for (const Row &row : rows) {
        const std::string what = row.what;
        SCOPED_TRACE(what);
        ToolViewModelHarness harness;
        harness.signIn(1000, what != "not signed in");
        // The catalog is replaced by one with a single model whose capabilities list no support
        // for reference videos.
        if (what == "model without reference videos") {
            test::StandinFault catalog;
            catalog.route = QStringLiteral("/api/ai/models");
            catalog.status = 200;
            catalog.body = QStringLiteral(R"({"data":{"models":[{"id":"bytedance/seedance-2.0","name":"Seedance",
                "capabilities":{"firstFrame":false,"lastFrame":false,"duration":{"min":4,"max":12,"step":1},
                "resolutions":["480p"],"generateAudio":false},"pricing":{"resolution":{"480p":0.05},"audio":1.0}}]}})");
            harness.standin.setFault(catalog);
        }
        if (what == "job failed")
            harness.standin.setJobOutcome(QStringLiteral("fail"), QStringLiteral("The model refused this clip."));
        // The upload is refused with a server error, or the result download with 403, depending on
        // the row.
        if (what == "upload refused" || what == "result refused") {
            test::StandinFault refuse;
            refuse.route = what == "upload refused" ? QStringLiteral("/upload") : QStringLiteral("/outputs");
            refuse.status = what == "upload refused" ? 500 : 403;
            harness.standin.setFault(refuse);
        }

        QTemporaryDir host;
        GenerativeExtendViewModel model(nullptr, harness.services());
        waitForModels(model);
        applyClip(model, QStringLiteral("clip.mp4"), hostCopy(host, Fixture::ShortH264, QStringLiteral("clip.mp4")));
        // Counted before the run, so the last check proves the history was read during it.
        const auto listedBefore = harness.requestCount(QStringLiteral("/api/ai/jobs"));
        log::LogCapture capture;
        generateToTheEnd(model);

        ASSERT_TRUE(model.state().isFailed());
        const QString message = *model.state().failureMessage();
        // Rows without a fixed message only require the client's text to be non-empty.
        if (row.message) {
            EXPECT_EQ(message, QString::fromUtf8(row.message));
        }
        EXPECT_FALSE(message.isEmpty());
        // Progress falls back to zero on failure and no result is kept.
        EXPECT_EQ(model.progress(), 0.0);
        EXPECT_FALSE(model.hasResult());
        const auto failed = harness.lastEvent(QStringLiteral("Generation Failed"));
        EXPECT_EQ(analyticsText(failed, QStringLiteral("Error Code")), QString::fromUtf8(row.code));
        EXPECT_EQ(capture.linesStartingWith(QStringLiteral("Lumvar: 生成失败 · ")), QStringList{QStringLiteral("Lumvar: 生成失败 · ") + message});
        EXPECT_GT(harness.requestCount(QStringLiteral("/api/ai/jobs")), listedBefore) << "the history is read again before the failure shows";
    }
}

// The toast's hide timer is not cancelled by a newer toast: the first timer hides the second toast
// two seconds after the first was shown.
TEST(GenerativeExtendGeneration, AnOlderToastTimerHidesANewerToast)
{
    ToolViewModelHarness harness;
    harness.clock.setAutoAdvance(false);
    GenerativeExtendViewModel model(nullptr, harness.services());

    // A drag the host refused shows no toast and leaves the state untouched.
    model.resultDragEnded(false);
    EXPECT_FALSE(model.isToastVisible());
    EXPECT_TRUE(model.state().isIdle()) << "a refused drag changes nothing";

    model.resultDragEnded(true);
    EXPECT_TRUE(model.state().isInserted());
    EXPECT_EQ(model.progress(), 1.0);
    EXPECT_TRUE(model.hasResult());
    EXPECT_TRUE(model.isToastVisible());
    EXPECT_EQ(model.toastMessage(), QStringLiteral("Sent to Final Cut Pro"));
    // The two-second hide timer registers as a sleeper; waiting for it keeps the clock from
    // advancing before the timer exists.
    ASSERT_TRUE(test::waitUntil([&] { return harness.clock.sleeperCount() == 1; }));
    harness.clock.advance(1500ms);
    model.resultDragEnded(true);
    ASSERT_TRUE(test::waitUntil([&] { return harness.clock.sleeperCount() == 2; }));
    // 1500 ms plus 499 ms is 1999 ms after the first toast, so it still shows; 1 ms more reaches
    // 2000 ms and the first timer hides it, though the second was set only 500 ms earlier.
    harness.clock.advance(499ms);
    EXPECT_TRUE(model.isToastVisible());
    harness.clock.advance(1ms);
    EXPECT_FALSE(model.isToastVisible()) << "2 s after the first toast, not the second";
    // Another two seconds lets the second timer run out as well; both insertions are tracked.
    harness.clock.advance(2s);
    EXPECT_EQ(count(harness.tracked(), QStringLiteral("Result Dragged To Timeline")), 2);
}

// Mute and tip dismissal are stored through the harness services, so a later instance reads back
// what an earlier one set.
TEST(GenerativeExtendPanel, PreferencesOutliveTheViewModel)
{
    ToolViewModelHarness harness;
    {
        GenerativeExtendViewModel first(nullptr, harness.services());
        EXPECT_FALSE(first.isPreviewMuted());
        EXPECT_TRUE(first.isPromptResultTipVisible());
        first.togglePreviewMute();
        first.dismissPromptResultTip();
        EXPECT_TRUE(first.isPreviewMuted());
        EXPECT_FALSE(first.isPromptResultTipVisible());
    }
    GenerativeExtendViewModel next(nullptr, harness.services());
    EXPECT_TRUE(next.isPreviewMuted());
    EXPECT_FALSE(next.isPromptResultTipVisible());
    next.togglePreviewMute();
    // Toggling in the second instance switches mute back off, and a fresh temporary instance reads
    // that.
    EXPECT_FALSE(GenerativeExtendViewModel(nullptr, harness.services()).isPreviewMuted());
}

TEST(GenerativeExtendPanel, TheTimelineLineFollowsTheHostOnlyWhileIdle)
{
    // 725.9 s gives 12 minutes and 5.9 seconds, shown as 00:12:05, so fractions are dropped;
    // negative, NaN and infinite input show zero, and 360000 s is 100 hours, so hours are not
    // capped at two digits.
    const std::pair<double, const char *> timecodes[] = {
        {725.9, "00:12:05"}, {-1, "00:00:00"}, {std::nan(""), "00:00:00"}, {INFINITY, "00:00:00"}, {360000, "100:00:00"}, {0, "00:00:00"},
    };
    for (const auto &[seconds, text] : timecodes)
        EXPECT_EQ(GenerativeExtendViewModel::playheadTimecode(seconds), QString::fromUtf8(text)) << seconds;
    // An enormous value must still produce some text; its exact form is not checked.
    EXPECT_FALSE(GenerativeExtendViewModel::playheadTimecode(1e300).isEmpty());

    ToolViewModelHarness harness;
    auto timeline = std::make_shared<ScriptedTimeline>();
    GenerativeExtendViewModel model(timeline, harness.services());
    // Before the first snapshot the line shows a waiting message, and start must already have
    // handed over its handler.
    EXPECT_EQ(model.hostSummary(), QStringLiteral("Waiting for Final Cut Pro timeline"));
    ASSERT_TRUE(timeline->handler);
    timeline->handler(TimelineSnapshot{QStringLiteral("Final Cut Pro"), QStringLiteral("11.1"), QStringLiteral("Edit"), 65});
    // 65 seconds shows as 00:01:05 after the snapshot's third field.
    EXPECT_EQ(model.hostSummary(), QStringLiteral("Edit · 00:01:05"));

    harness.clock.setAutoAdvance(false);
    // An inserted result freezes the line, yet the snapshot still updates the host-version super
    // property.
    model.resultDragEnded(true);
    timeline->handler(TimelineSnapshot{QStringLiteral("Final Cut Pro"), QStringLiteral("11.2"), QStringLiteral("Other"), 3});
    EXPECT_EQ(model.hostSummary(), QStringLiteral("Edit · 00:01:05")) << "frozen while a result is shown";
    EXPECT_EQ(harness.analytics.superProperties().at(QStringLiteral("FCP Version")), AnalyticsValue(QStringLiteral("11.2")));
    model.reset();
    // Reset alone does not refresh the line; the next snapshot does.
    EXPECT_EQ(model.hostSummary(), QStringLiteral("Edit · 00:01:05")) << "until the next snapshot";
    timeline->handler(TimelineSnapshot{QStringLiteral("Final Cut Pro"), QStringLiteral("11.2"), QStringLiteral("Other"), 3});
    EXPECT_EQ(model.hostSummary(), QStringLiteral("Other · 00:00:03"));
}

// The catalog's first model is selected at load, and each model change brings duration and
// resolution within what that model offers.
TEST(GenerativeExtendPanel, ModelChoiceKeepsOptionsWithinTheModel)
{
    ToolViewModelHarness harness;
    GenerativeExtendViewModel model(nullptr, harness.services());
    QSignalSpy durationChanges(&model, &ToolViewModel::durationChanged);
    waitForModels(model);
    ASSERT_EQ(model.models().size(), 2u);
    EXPECT_EQ(model.selectedModelID(), QStringLiteral("bytedance/seedance-2.0"));
    EXPECT_EQ(model.duration(), 4.0);
    EXPECT_EQ(durationChanges.count(), 0) << "a value already in range is not announced again";
    EXPECT_EQ(model.resolution(), OutputResolution::p480);

    // 1.0 is below the next model's 2 s minimum, so selecting it raises the duration to 2, and
    // 480p is not offered there, so resolution moves to 720p.
    model.setDuration(1.0);
    model.selectModel(QStringLiteral("wan-video/wan-2.7-r2v")); // 2 to 10 s, 720p and 1080p
    EXPECT_EQ(model.duration(), 2.0);
    EXPECT_EQ(model.resolution(), OutputResolution::p720);
    // An unknown ID is ignored and the current selection stays.
    model.selectModel(QStringLiteral("no/such-model"));
    EXPECT_EQ(model.selectedModelID(), QStringLiteral("wan-video/wan-2.7-r2v"));

    model.setPrompt(QStringLiteral("x"));
    // Reset brings back the first model, its defaults and the default prompt.
    model.reset();
    EXPECT_EQ(model.selectedModelID(), QStringLiteral("bytedance/seedance-2.0"));
    EXPECT_EQ(model.duration(), 4.0);
    EXPECT_EQ(model.resolution(), OutputResolution::p480);
    EXPECT_EQ(model.prompt(), GenerativeExtendViewModel::defaultExtendPrompt());
    EXPECT_EQ(GenerativeExtendViewModel::defaultExtendPrompt().size(), 61);
}
