#include "async/VirtualClock.h"
#include "files/TempDirectory.h"
#include "service/APIClient.h"
#include "service/APIResponse.h"
#include "service/JobHistoryManager.h"
#include "service/VideoGenerationRequest.h"
#include "service/VideoJobStatus.h"
#include "support/AwaitTask.h"
#include "support/FakeCookieSource.h"
#include "support/StandinJobs.h"
#include "support/StandinService.h"
#include "ui/workspaces/HistoryDragHint.h"
#include "ui/workspaces/HistoryJobCard.h"
#include "ui/workspaces/HistoryPanel.h"
#include "ui/look/LineLimitedLabel.h"
#include "ui/look/PanelLook.h"
#include "ui/look/Spinner.h"
#include "ui/preview/VideoPreview.h"
#include "workflow/TimelineDragSource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace lumvar;
using namespace std::chrono_literals;
using Content = HistoryPanel::Content;
using Look = HistoryJobCard::Look;

namespace {

// The application's look, as the panel has it, so the screenshots show what an editor sees.
void installPanelLook()
{
    // The cast result is dereferenced, so the test binary must run under a QApplication and not a
    // bare QCoreApplication.
    PanelLook::install(*qobject_cast<QApplication *>(QCoreApplication::instance()));
}

// Creates the folder on each call, then writes the widget's current grab as a PNG; a later shot
// with the same name replaces the earlier file.
void shoot(QWidget &widget, const char *name)
{
    QDir().mkpath(QStringLiteral("/tmp/ui-shots-ws"));
    widget.grab().save(QStringLiteral("/tmp/ui-shots-ws/%1.png").arg(QLatin1String(name)));
}

// A minimal job entry as the list route returns it; cards built from it show the prompt "a shot"
// and the meta "Seedance" unless a test overrides fields.
nlohmann::json summary(const std::string &id, const std::string &status)
{
    return {{"job_id", id},         {"status", status},          {"prompt", "a shot"},
            {"model_id", "m"},     {"model_name", "Seedance"}, {"created_at", "2025-01-01T00:00:00Z"}};
}

// The panel over the real history manager, which talks to the stand-in over loopback. Its
// 3-second poll waits on a virtual clock the test advances.
class HistoryPanelTest : public ::testing::Test
{
protected:
    // The session cookie is stored in the fake cookie source, so every request the client makes
    // carries a signed-in session.
    void SetUp() override
    {
        installPanelLook();
        cookies.add(standin.storeCookie(standin.createSession(QStringLiteral("editor@example.com"), 1000)));
    }

    // The panel goes first because it was built over the manager. The wait lets any poll still
    // sleeping on the virtual clock finish before the clock member itself is destroyed.
    void TearDown() override
    {
        panel.reset();
        history.reset();
        test::waitUntil([&] { return clock.sleeperCount() == 0; }, 2s);
    }

    // The panel is built only here, so faults a test sets before calling this already apply to the
    // panel's first list request. A failed ASSERT in this helper leaves only the helper, not the
    // test.
    void showPanel()
    {
        panel = std::make_unique<HistoryPanel>(history);
        panel->resize(360, 900);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }

    // Replaces the list route's reply with a 200 whose body wraps the given jobs as
    // {"data":{"jobs":[...]}}, so tests choose exactly which summaries the manager parses.
    void serveJobList(const nlohmann::json &jobs)
    {
        test::StandinFault fault;
        fault.route = QStringLiteral("/api/ai/jobs");
        fault.status = 200;
        fault.body = QString::fromStdString(nlohmann::json{{"data", {{"jobs", jobs}}}}.dump());
        standin.setFault(fault);
    }

    // Holds the next job list back for a moment, so the state while it loads can be seen.
    void slowJobList(int times = 1)
    {
        test::StandinFault fault;
        fault.route = QStringLiteral("/api/ai/jobs");
        fault.delayMs = 600;
        fault.times = times;
        standin.setFault(fault);
    }

    QString createJob(const QString &prompt) { return test::createStandinJob(client, prompt); }

    // One status query moves the job one step on the stand-in.
    void stepJob(const QString &jobID) { test::stepStandinJob(client, jobID); }

    HistoryJobCard *onlyCard() const
    {
        const auto cards = panel->cards();
        return cards.size() == 1 ? cards.front() : nullptr;
    }

    // Null-safe, returning false for a missing widget. Checks visibility relative to the panel, so
    // it holds even if the panel window itself is hidden.
    bool visible(QWidget *widget) const { return widget && widget->isVisibleTo(panel.get()); }

    test::StandinService standin{{QStringLiteral("--job-polls"), QStringLiteral("1")}};
    test::FakeCookieSource cookies;
    APIClient client{standin.baseUrl(), cookies};
    VirtualClock clock;
    JobHistoryManager history{client, clock};
    std::unique_ptr<HistoryPanel> panel;
};

TEST_F(HistoryPanelTest, ShowsTheSpinnerWhileTheFirstListLoadsThenTheEmptyText)
{
    // The 600 ms hold keeps the first list request outstanding long enough to observe the loading
    // state.
    slowJobList();
    showPanel();
    // Waiting for isLoading ensures the checks below run while the request is in flight rather
    // than before it starts.
    ASSERT_TRUE(test::waitUntil([&] { return history.isLoading(); }));
    EXPECT_EQ(panel->content(), Content::loading);
    EXPECT_TRUE(visible(panel->findChild<Spinner *>()));
    EXPECT_FALSE(visible(panel->errorMessageLabel()));
    shoot(*panel, "history-loading");

    ASSERT_TRUE(test::waitUntil([&] { return !history.isLoading(); }));
    EXPECT_EQ(panel->content(), Content::empty);
    const auto labels = panel->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel *label) {
        return visible(label) && label->text() == QStringLiteral("Generations from this account will appear here.");
    }));
    shoot(*panel, "history-empty");
}

// Tests a single failing 503 reply whose error text contains markup.
TEST_F(HistoryPanelTest, AFailedFirstLoadOffersTryAgainWhichShowsTheSpinnerThenTheList)
{
    test::StandinFault fault;
    fault.route = QStringLiteral("/api/ai/jobs");
    fault.status = 503;
    fault.error = "The <b>history</b> is resting.";
    fault.times = 1;
    standin.setFault(fault);
    showPanel();
    ASSERT_TRUE(test::waitUntil([&] { return history.errorMessage().has_value(); }));
    EXPECT_EQ(panel->content(), Content::failed);
    // The label must show the markup literally, which the PlainText check below confirms, so a
    // service message cannot restyle the panel.
    EXPECT_EQ(panel->errorMessageLabel()->text(), QStringLiteral("The <b>history</b> is resting."));
    EXPECT_EQ(panel->errorMessageLabel()->textFormat(), Qt::PlainText);
    shoot(*panel, "history-error");

    // The next list reply carries one failed job and is held back, so the retry passes visibly
    // through loading before it shows the card.
    serveJobList(nlohmann::json::array({summary("job_a", "failed")}));
    slowJobList();
    QTest::mouseClick(static_cast<QAbstractButton *>(panel->tryAgainButton()), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return panel->content() == Content::loading; }));
    ASSERT_TRUE(test::waitUntil([&] { return panel->content() == Content::jobs; }));
    EXPECT_EQ(panel->cards().size(), 1u);

    // With cards on screen a failed refresh changes nothing visible.
    standin.setFault(fault);
    test::awaitTask(history.refresh());
    EXPECT_EQ(panel->content(), Content::jobs);
    EXPECT_EQ(panel->cards().size(), 1u);
}

// A job followed from running to its downloaded result: one card all along, the remote preview
// while the file is on its way, then the local one that drags out a copy named after the prompt;
// a later poll keeps the very same card and player.
TEST_F(HistoryPanelTest, ACardFollowsItsJobInPlaceAndItsResultDragsOut)
{
    // Created before the panel exists, so the first list already contains this job and its card
    // starts in the generating look.
    const QString jobID = createJob(QStringLiteral("Dolly in: hero/villain"));
    showPanel();
    ASSERT_TRUE(test::waitUntil([&] { return onlyCard() != nullptr; }));
    HistoryJobCard *card = onlyCard();
    EXPECT_EQ(card->look(), Look::generating);
    EXPECT_EQ(card->promptText(), QStringLiteral("Dolly in: hero/villain"));
    shoot(*panel, "history-generating");

    // Finished, but the result's download is held back: the service's address plays meanwhile.
    stepJob(jobID);
    stepJob(jobID);
    test::StandinFault slowOutput;
    slowOutput.route = QStringLiteral("/outputs");
    slowOutput.delayMs = 2500;
    slowOutput.times = 4; // the download's request and the remote player's first ones
    standin.setFault(slowOutput);
    // One sleeper means the manager's poll is waiting on its 3-second delay; advancing the clock
    // by 3 s wakes it, and it then fetches the finished job.
    ASSERT_TRUE(test::waitUntil([&] { return clock.sleeperCount() == 1; }));
    clock.advance(3s);
    ASSERT_TRUE(test::waitUntil([&] { return card->look() == Look::remotePreview; }));
    EXPECT_EQ(onlyCard(), card);
    ASSERT_TRUE(card->videoPreview());
    const auto spinners = card->findChildren<Spinner *>();
    EXPECT_TRUE(std::any_of(spinners.begin(), spinners.end(), [&](Spinner *spinner) { return visible(spinner); }));
    EXPECT_FALSE(card->findChild<TimelineDragSource *>()) << "nothing to drag before the file is here";
    shoot(*panel, "history-remote");

    // The local look and the aspect-ratio label both arrive only after the delayed output download
    // completes, hence the long timeout.
    ASSERT_TRUE(test::waitUntil([&] { return card->look() == Look::localPreview && history.jobs().front().aspectRatioLabel; },
                                60s));
    EXPECT_EQ(onlyCard(), card);
    const HistoryJob &job = history.jobs().front();
    // The meta text joins the model name, the aspect ratio read from the file, and the resolution
    // with " · ".
    EXPECT_EQ(card->metaText(), job.summary.modelName + QStringLiteral(" · ") + *job.aspectRatioLabel +
                                    QStringLiteral(" · 480p"));
    VideoPreview *preview = card->videoPreview();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(test::waitUntil([&] {
        return preview->playbackStatus().isPlaying && !preview->currentImage().isNull();
    }, 30s));
    EXPECT_TRUE(preview->playbackStatus().isMuted);
    EXPECT_TRUE(preview->playbackStatus().isLooping);
    EXPECT_TRUE(visible(card->findChild<HistoryDragHint *>()));
    shoot(*panel, "history-local");

    // Another refresh (a panel shown, a poll): the same card, preview and player, still playing.
    PreviewPlayer *player = preview->player();
    const auto jobsBefore = history.jobs();
    test::awaitTask(history.refresh());
    EXPECT_EQ(onlyCard(), card);
    EXPECT_EQ(card->videoPreview(), preview);
    EXPECT_EQ(preview->player(), player);
    EXPECT_TRUE(preview->playbackStatus().isPlaying);

    // Dragging the result carries a fresh copy named after the prompt.
    auto *source = card->findChild<TimelineDragSource *>();
    ASSERT_TRUE(source);
    QList<QUrl> dragged;
    // The runner replaces the real drag loop: it records the URLs and reports a copy, so no system
    // drag session is started.
    source->setDragRunner([&](QDrag &drag) {
        dragged = drag.mimeData()->urls();
        return Qt::CopyAction;
    });
    // A press at the source's centre followed by a move 12 px to the right is the gesture that
    // makes the source start its drag.
    const QPointF start(source->width() / 2.0, source->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, start, source->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(source, &press);
    const QPointF moved = start + QPointF(12, 0);
    QMouseEvent move(QEvent::MouseMove, moved, source->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(source, &move);
    ASSERT_EQ(dragged.size(), 1);
    // The prompt's ':' and '/' become '-', so "Dolly in: hero/villain" is exported as "Dolly in-
    // hero-villain.mp4" in the history export folder.
    EXPECT_EQ(QFileInfo(dragged.front().toLocalFile()).absoluteFilePath(),
              QDir(TempDirectory::ensure(TempFolder::HistoryExport)).filePath(QStringLiteral("Dolly in- hero-villain.mp4")));
    EXPECT_TRUE(QFileInfo::exists(dragged.front().toLocalFile()));
}

TEST_F(HistoryPanelTest, AResultThatCannotPlayShowsTheFailedLookAndStaysSo)
{
    // Finished, but its address serves no movie: the download fails and so does the player.
    nlohmann::json broken = summary("job_broken", "succeeded");
    broken["output_url"] = standin.baseUrl().resolved(QUrl(QStringLiteral("/outputs/no-such-result.mp4"))).toString().toStdString();
    serveJobList(nlohmann::json::array({broken}));
    showPanel();
    ASSERT_TRUE(test::waitUntil([&] { return onlyCard() != nullptr; }));
    HistoryJobCard *card = onlyCard();
    ASSERT_TRUE(test::waitUntil([&] { return card->look() == Look::failed; }, 30s));
    EXPECT_EQ(card->videoPreview(), nullptr);
    EXPECT_EQ(card->failureText(), QStringLiteral("Generation failed"));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto labels = card->findChildren<LineLimitedLabel *>();
        return std::any_of(labels.begin(), labels.end(), [&](LineLimitedLabel *label) { return visible(label); });
    }));

    // The next refresh names the same address: the card is not sent to play it again.
    test::awaitTask(history.refresh());
    EXPECT_EQ(onlyCard(), card);
    EXPECT_EQ(card->look(), Look::failed);
    EXPECT_EQ(card->videoPreview(), nullptr);
}

TEST_F(HistoryPanelTest, CardTextsFollowTheJob)
{
    // The 400 x's make the error far longer than three lines at the panel's width, which exercises
    // the truncation checked at the end of this test.
    const std::string longError(400, 'x');
    nlohmann::json failedLong = summary("job_long", "failed");
    failedLong["error"] = "Moderation: " + longError;
    failedLong["prompt"] = "";
    failedLong["resolution"] = "";
    nlohmann::json failedBare = summary("job_bare", "canceled");
    failedBare["prompt"] = "<i>tilt</i>\nup";
    failedBare["resolution"] = "1080p";
    nlohmann::json succeededNowhere = summary("job_nowhere", "succeeded");
    nlohmann::json succeededForeign = summary("job_foreign", "succeeded");
    succeededForeign["output_url"] = "ftp://elsewhere.example/result.mp4";
    nlohmann::json unknown = summary("job_odd", "queued-somewhere");
    // The five entries cover an empty prompt and resolution, a prompt with markup and a newline,
    // success with no URL, success with a non-HTTP URL, and an unknown status; every one is
    // expected to end in the failed look.
    serveJobList(nlohmann::json::array({failedLong, failedBare, succeededNowhere, succeededForeign, unknown}));
    showPanel();
    ASSERT_TRUE(test::waitUntil([&] { return panel->cards().size() == 5; }));
    const auto cards = panel->cards();

    // Each row holds the expected texts for one card. An empty tip means no tooltip at all, and a
    // null failure skips the exact failure-text check, since the long moderation error is checked
    // by its lines instead.
    const struct
    {
        const char *id;
        const char *prompt;
        const char *toolTipText;
        const char *meta;
        const char *failure;
    } rows[] = {
        {"job_long", "No prompt", "", "Seedance", nullptr},
        {"job_bare", "<i>tilt</i>\nup", "&lt;i&gt;tilt&lt;/i&gt;", "Seedance · 1080p", "Generation failed"},
        {"job_nowhere", "a shot", "a shot", "Seedance", "Generation failed"},
        {"job_foreign", "a shot", "a shot", "Seedance", "Generation failed"},
        {"job_odd", "a shot", "a shot", "Seedance", "Generation failed"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].id);
        HistoryJobCard *card = cards.at(i);
        // Cards are compared by index, so this also asserts that the panel keeps the order of the
        // list reply.
        EXPECT_EQ(card->job().id(), QString::fromUtf8(rows[i].id)) << "cards keep the list's order";
        EXPECT_EQ(card->look(), Look::failed);
        EXPECT_EQ(card->promptText(), QString::fromUtf8(rows[i].prompt));
        const QString tip = QString::fromUtf8(rows[i].toolTipText);
        if (tip.isEmpty()) {
            EXPECT_TRUE(card->promptToolTip().isEmpty());
        } else {
            EXPECT_TRUE(card->promptToolTip().contains(tip)) << card->promptToolTip().toStdString();
        }
        EXPECT_EQ(card->metaText(), QString::fromUtf8(rows[i].meta));
        if (rows[i].failure) {
            EXPECT_EQ(card->failureText(), QString::fromUtf8(rows[i].failure));
        }
    }

    // The long error is cut at the end of its third line.
    auto *failure = cards.at(0)->findChild<LineLimitedLabel *>();
    ASSERT_TRUE(failure);
    // The label splits its text for the given width and reports at most three lines; the last one
    // ends with U+2026 to show the cut.
    const QStringList lines = failure->linesFor(failure->width());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
    shoot(*panel, "history-failed");
}

} // namespace
