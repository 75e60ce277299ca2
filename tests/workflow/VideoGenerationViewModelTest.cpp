#include "ToolViewModelHarness.h"

#include "log/LogCapture.h"
#include "support/ScopedUmask.h"
#include "workflow/TimelineDragSource.h"
#include "workflow/VideoGenerationViewModel.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>

using namespace lumvar;
using namespace std::chrono_literals;
using test::ToolViewModelHarness;

namespace {

// Tests that read or pick a model call this first, because the catalog arrives asynchronously.
void waitForModels(ToolViewModel &model)
{
    ASSERT_TRUE(test::waitUntil([&] { return !model.models().empty(); }));
}

// A failed ASSERT returns only from this helper, which is why callers check the model's state
// again afterwards.
void generateToTheEnd(ToolViewModel &model)
{
    model.generate();
    ASSERT_TRUE(model.state().isGenerating());
    // The wait is in wall time, while the harness clock jumps ahead on its own, so job polling
    // does not really sleep.
    ASSERT_TRUE(test::waitUntil([&] { return !model.state().isGenerating(); }, 120s));
}

/// A result preview's drag-out, wired as the panel wires it, with `duringDrag` run where the
/// system's drag would spin its nested event loop.
class ResultDrag
{
public:
    ResultDrag(ToolViewModel &model, std::function<void()> duringDrag)
    {
        m_source.resize(200, 120);
        m_source.setContent(new QLabel(QStringLiteral("Result")));
        m_source.setThumbnailProvider(nullptr);
        // The URL is asked for only when the drag starts, and the model is captured by reference,
        // so the drag must not outlive the model.
        m_source.setMediaURL([&model] { return model.dragExportURL(); });
        m_source.setOnDragEnded([&model](bool accepted) { model.resultDragEnded(accepted); });
        // The URLs are recorded before duringDrag runs, so they show what the drag carried even
        // when the callback then replaces or clears the result.
        m_source.setDragRunner([this, duringDrag = std::move(duringDrag)](QDrag &drag) {
            m_carried = drag.mimeData()->urls();
            if (duringDrag)
                duringDrag();
            return Qt::CopyAction; // the host took the file
        });
    }

    /// Presses, moves far enough to start the drag, and releases.
    QList<QUrl> run()
    {
        const QPointF press(50, 50);
        send(QEvent::MouseButtonPress, press, Qt::LeftButton);
        send(QEvent::MouseMove, press + QPointF(20, 0), Qt::LeftButton);
        // A real release reports no buttons still held; the changed button stays the left one (see
        // send).
        send(QEvent::MouseButtonRelease, press + QPointF(20, 0), Qt::NoButton);
        return m_carried;
    }

private:
    void send(QEvent::Type type, QPointF position, Qt::MouseButtons buttons)
    {
        // The global position is mapped from the widget's own point, so local and screen
        // coordinates agree.
        QMouseEvent event(type, position, m_source.mapToGlobal(position), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_source, &event);
    }

    TimelineDragSource m_source;
    QList<QUrl> m_carried;
};

// Builds the blocked-with-hint value that the gate returns, so it can be compared by value.
GenerateValidation hint(const char *text)
{
    return GenerateValidation::blocked(GenerateBlock::hint(QString::fromUtf8(text)));
}

} // namespace

TEST(VideoGenerationViewModel, TheGateAsksForAPromptFirst)
{
    ToolViewModelHarness harness;
    VideoGenerationViewModel model(harness.services());
    // Defaults before the catalog loads: no prompt, 720p and the video toast text.
    EXPECT_EQ(model.prompt(), QString());
    EXPECT_EQ(model.resolution(), OutputResolution::p720);
    EXPECT_EQ(model.toastMessage(), QStringLiteral("Video ready"));
    waitForModels(model);
    ASSERT_EQ(model.selectedModelID(), QStringLiteral("bytedance/seedance-2.0"));

    // The argument is the credit balance; std::nullopt below means the balance is unknown.
    EXPECT_EQ(model.validation(1000), hint("Enter a prompt to start generating."));
    // A prompt of whitespace only counts as no prompt at all.
    model.setPrompt(QStringLiteral(" \t\n "));
    EXPECT_FALSE(model.hasPrompt());
    EXPECT_EQ(model.validation(1000), hint("Enter a prompt to start generating."));
    model.generate();
    EXPECT_TRUE(model.state().isIdle()) << "a blank prompt starts nothing";

    model.setPrompt(QStringLiteral("a lighthouse at dusk"));
    // 4 s at 720p, 0.1 per second, audio factor 1.5: just above 15 in floating point, so 16; 90 s usual.
    const std::optional<std::int64_t> cost = model.estimatedCost();
    ASSERT_TRUE(cost);
    EXPECT_EQ(*cost, 16);
    const GenerateValidation ready = GenerateValidation::ready(16, QStringLiteral("1 min 30s"));
    // An unknown balance and a balance of exactly the cost both pass; one credit short gives a
    // warning rather than a hint.
    EXPECT_EQ(model.validation(std::nullopt), ready);
    EXPECT_EQ(model.validation(16), ready);
    EXPECT_EQ(model.validation(15), GenerateValidation::blocked(GenerateBlock::warning(
                                        QStringLiteral("Not enough credits. Click your account icon to buy more."))));

    // Nobody signed in: the balance is unknown, so the gate lets it through and the run fails
    // at its own sign-in check.
    model.generate();
    // A running generation blocks another start.
    EXPECT_EQ(model.validation(1000), hint("A generation is in progress. Reset to start another."));
    model.setPrompt(QString());
    // An empty prompt still outranks the in-progress message.
    EXPECT_EQ(model.validation(1000), hint("Enter a prompt to start generating.")) << "the prompt is asked for first";
    ASSERT_TRUE(test::waitUntil([&] { return model.state().isFailed(); }, 60s));
    EXPECT_EQ(model.state().failureMessage(), QStringLiteral("Please sign in before generating."));
}

TEST(VideoGenerationViewModel, WithoutModelsTheGateWaitsAndResetFallsBackTo720p)
{
    ToolViewModelHarness harness;
    // The catalog route answers 503, so the model list never fills.
    test::StandinFault noCatalog;
    noCatalog.route = QStringLiteral("/api/ai/models");
    noCatalog.status = 503;
    harness.standin.setFault(noCatalog);
    VideoGenerationViewModel model(harness.services());
    // Waits until the catalog was requested and loading has finished, so the gate is judged after
    // the failure and not while loading.
    ASSERT_TRUE(test::waitUntil(
        [&] { return harness.requestCount(QStringLiteral("/api/ai/models")) > 0 && !model.isCatalogLoading(); }));
    model.setPrompt(QStringLiteral("waves"));
    EXPECT_EQ(model.validation(1000), hint("Waiting for models to load."));

    model.setDuration(9);
    model.setResolution(OutputResolution::p1080);
    // Reset with no catalog leaves no model selected and falls back to 4 s at 720p.
    model.reset();
    EXPECT_EQ(model.selectedModelID(), std::nullopt);
    EXPECT_EQ(model.duration(), 4.0);
    EXPECT_EQ(model.resolution(), OutputResolution::p720);
    EXPECT_EQ(model.prompt(), QString());
}

TEST(VideoGenerationViewModel, ARunSendsTheTrimmedPromptAndTheSnappedDuration)
{
    ToolViewModelHarness harness;
    harness.signIn();
    VideoGenerationViewModel model(harness.services());
    waitForModels(model);
    model.selectModel(QStringLiteral("wan-video/wan-2.7-t2v")); // 5 or 10 s
    // 4 s is not offered by this model, so it is snapped to 5 s.
    model.setDuration(4.0);
    model.setPrompt(QStringLiteral(" a cat "));
    EXPECT_EQ(model.estimatedCost(), 9) << "costed as 5 s at 0.07 per second: 8.75, rounded up";

    // Connected before the run, so every state change is seen.
    test::ProgressRecorder progress(model);
    log::LogCapture capture;
    generateToTheEnd(model);

    ASSERT_TRUE(model.state().isResult()) << model.state().failureMessage().value_or(QString()).toStdString();
    // The run starts at 0.02, passes 0.18, 0.42 and about 0.45, ends with 0.92 and then 1.0, and
    // never goes backwards.
    ASSERT_GE(progress.values.size(), 5u);
    EXPECT_DOUBLE_EQ(progress.values.at(0), 0.02);
    EXPECT_DOUBLE_EQ(progress.values.at(1), 0.18);
    EXPECT_DOUBLE_EQ(progress.values.at(2), 0.42);
    EXPECT_NEAR(progress.values.at(3), 0.45, 1e-9);
    EXPECT_DOUBLE_EQ(progress.values.at(progress.values.size() - 2), 0.92);
    EXPECT_DOUBLE_EQ(progress.values.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));

    ASSERT_TRUE(model.generatedMediaURL());
    EXPECT_EQ(model.toastMessage(), QStringLiteral("Video ready"));
    EXPECT_FALSE(model.showsPromptResultTip());
    EXPECT_FALSE(model.showsSourceLock());
    // Exactly one completion log line with this prefix is written per run.
    EXPECT_EQ(capture.linesStartingWith(QStringLiteral("Lumvar: 文生视频完成 · ")).size(), 1);
    // A text-only run has no source clip, so no upload is signed.
    EXPECT_EQ(harness.requestCount(QStringLiteral("/api/storage/sign-upload")), 0u) << "nothing to upload";

    // History is filled asynchronously; this waits until the job is listed and has a local file
    // before reading its summary.
    ASSERT_TRUE(test::waitUntil([&] { return !harness.history.jobs().empty() && harness.history.jobs().front().localURL; }));
    const VideoJobSummary &job = harness.history.jobs().front().summary;
    // The service received the trimmed prompt and the snapped 5 s, not 4 s.
    EXPECT_EQ(job.prompt, QStringLiteral("a cat"));
    EXPECT_EQ(job.duration, 5);
    const auto started = harness.lastEvent(QStringLiteral("Generation Started"));
    ASSERT_TRUE(started);
    // " a cat " is 7 characters including its spaces, while the job holds the 5-character trimmed
    // text.
    EXPECT_EQ(std::get<std::int64_t>(started->at(QStringLiteral("Prompt Length"))), 7) << "counted as typed";
    EXPECT_EQ(std::get<std::int64_t>(started->at(QStringLiteral("Source Clip Size Bytes"))), 0);
    EXPECT_EQ(std::get<std::int64_t>(started->at(QStringLiteral("Output Duration Seconds"))), 5);
}

TEST(VideoGenerationViewModel, ResetDuringARunKeepsItsResultOutOfThePanelButInTheHistory)
{
    ToolViewModelHarness harness;
    harness.signIn();
    VideoGenerationViewModel model(harness.services());
    waitForModels(model);
    model.setPrompt(QStringLiteral("rain"));
    // Reset follows generate at once; the recorder is attached only afterwards, so any later
    // progress would belong to the abandoned run.
    model.generate();
    model.reset();
    EXPECT_TRUE(model.state().isIdle());
    test::ProgressRecorder progress(model);

    // The run goes on in the background and still reaches the history with a file.
    ASSERT_TRUE(test::waitUntil([&] { return !harness.history.jobs().empty() && harness.history.jobs().front().localURL; }, 60s));
    // Delivers queued signals from the finished run before checking that the panel ignored them.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.state().isIdle());
    EXPECT_EQ(model.generatedMediaURL(), std::nullopt);
    EXPECT_TRUE(progress.values.empty());
    EXPECT_FALSE(model.isToastVisible());
    const auto tracked = harness.tracked();
    // No success event is sent for a run the panel dropped.
    EXPECT_EQ(std::count(tracked.begin(), tracked.end(), QStringLiteral("Generation Succeeded")), 0);
}

TEST(VideoGenerationViewModel, EachDragReplacesTheOneExportCopy)
{
    ToolViewModelHarness harness;
    harness.signIn();
    VideoGenerationViewModel model(harness.services());
    EXPECT_EQ(model.dragExportURL(), std::nullopt) << "no result, nothing to drag";
    waitForModels(model);
    model.selectModel(QStringLiteral("wan-video/wan-2.7-t2v"));

    // The copy leaves the private folder for the user's own places: it gets a new file's mode.
    const test::ScopedUmask umask(022);
    std::vector<qint64> sizes;
    for (const double seconds : {5.0, 10.0}) {
        model.setPrompt(QStringLiteral("a clock ticking"));
        model.setDuration(seconds);
        generateToTheEnd(model);
        ASSERT_TRUE(model.state().isResult());
        const std::optional<QUrl> copy = model.dragExportURL();
        ASSERT_TRUE(copy);
        // The export copy has a fixed name in the drag-export folder, so each later drag
        // overwrites it instead of adding a file.
        EXPECT_EQ(copy->toLocalFile(), QDir(TempDirectory::ensure(TempFolder::DragExport)).filePath(QStringLiteral("Generated Video.mp4")));
        EXPECT_EQ(QFileInfo(copy->toLocalFile()).size(), QFileInfo(model.generatedMediaURL()->toLocalFile()).size());
        sizes.push_back(QFileInfo(copy->toLocalFile()).size());
        EXPECT_EQ(test::permissionBits(QFile::encodeName(model.generatedMediaURL()->toLocalFile()).constData()), 0600);
        EXPECT_EQ(test::permissionBits(QFile::encodeName(copy->toLocalFile()).constData()), 0644);
        // Reporting an accepted drag moves the state to inserted, with progress at 1.0.
        model.resultDragEnded(true);
        EXPECT_TRUE(model.state().isInserted());
        EXPECT_EQ(model.progress(), 1.0);
    }
    EXPECT_NE(sizes[0], sizes[1]) << "the second drag carries the second result";
    EXPECT_EQ(ToolViewModelHarness::filesIn(TempFolder::DragExport), QStringList{QStringLiteral("Generated Video.mp4")});

    // The export folder cannot be made: the drag carries the result file itself.
    const QString folder = TempDirectory::ensure(TempFolder::DragExport);
    // A plain file put where the folder belongs makes the folder impossible to create.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    log::LogCapture capture;
    // The fallback is the result file itself, and the failure is logged exactly once.
    EXPECT_EQ(model.dragExportURL(), model.generatedMediaURL());
    EXPECT_EQ(capture.linesStartingWith(QStringLiteral("Lumvar: 导出拖拽文件失败: ")).size(), 1);
}

TEST(VideoGenerationViewModel, ADragWhoseResultWentDuringTheDragIsNotReportedAsSent)
{
    ToolViewModelHarness harness;
    harness.signIn();
    VideoGenerationViewModel model(harness.services());
    waitForModels(model);
    const auto freshResult = [&] {
        model.setPrompt(QStringLiteral("waves on a pier"));
        generateToTheEnd(model);
    };

    struct Row
    {
        const char *name;
        std::function<void()> duringDrag;
        bool resultAfterwards;
    };
    // During the drag the result is either replaced by a newer run or cleared by Reset.
    const Row rows[] = {
        {"a newer result", freshResult, true},
        {"Reset", [&] { model.reset(); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from its own fresh result, so the URL captured in before belongs to
        // this row.
        freshResult();
        ASSERT_TRUE(model.state().isResult());
        const std::optional<QUrl> before = model.generatedMediaURL();
        log::LogCapture capture;

        ResultDrag drag(model, row.duringDrag);
        EXPECT_EQ(drag.run().size(), 1);

        // The model does not mark the stale result as inserted or show the sent toast; it logs the
        // change once instead.
        EXPECT_FALSE(model.state().isInserted());
        EXPECT_EQ(model.state().isResult(), row.resultAfterwards);
        EXPECT_EQ(model.hasResult(), row.resultAfterwards);
        EXPECT_NE(model.generatedMediaURL(), before);
        EXPECT_NE(model.toastMessage(), QStringLiteral("Sent to Final Cut Pro"));
        EXPECT_EQ(capture.linesStartingWith(QStringLiteral("Lumvar: 拖拽期间生成结果已更换")).size(), 1);
    }

    // The same drag with the result left alone is the ordinary case.
    freshResult();
    // With no callback, the same drag is reported as inserted.
    ResultDrag untouched(model, nullptr);
    EXPECT_EQ(untouched.run().size(), 1);
    EXPECT_TRUE(model.state().isInserted());
    EXPECT_EQ(model.toastMessage(), QStringLiteral("Sent to Final Cut Pro"));
}

TEST(VideoGenerationViewModel, ReadsTheMutePreferenceButNeverShowsThePromptTip)
{
    ToolViewModelHarness harness;
    // Set before the model is built, because it reads them on construction.
    harness.preferences.setValue(Preferences::previewPlaybackMuted, true);
    harness.preferences.setValue(Preferences::promptResultTipDismissed, false);
    VideoGenerationViewModel model(harness.services());
    EXPECT_TRUE(model.isPreviewMuted());
    model.togglePreviewMute();
    // The toggle is written back, so a new model reads the unmuted value.
    EXPECT_FALSE(VideoGenerationViewModel(harness.services()).isPreviewMuted());

    harness.clock.setAutoAdvance(false);
    // Marking a drag as accepted leaves the model holding a result, which makes it a case where a
    // prompt tip could appear.
    model.resultDragEnded(true);
    EXPECT_TRUE(model.hasResult());
    EXPECT_FALSE(model.showsPromptResultTip());
    model.dismissPromptResultTip();
    // The tip preference stays false after dismissing here.
    EXPECT_FALSE(harness.preferences.value(Preferences::promptResultTipDismissed)) << "never written here";
}
