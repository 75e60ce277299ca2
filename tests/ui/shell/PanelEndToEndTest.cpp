// The whole panel offscreen against the stand-in service, driven as an editor would: the session
// check at start, the service's sign-in page in the real web engine and its own form, a clip
// dropped onto Generative Extend and generated with real FFmpeg preparation, the result playing,
// the job in History, a purchase on the pricing page raising the balance, and signing out.
#include "ui/RootHarness.h"

#include "ui/shell/AccountPopoverView.h"
#include "ui/shell/AccountRailButton.h"
#include "ui/controls/GenerateExtensionButton.h"
#include "ui/preview/GenerationPreviewSection.h"
#include "ui/workspaces/GenerativeExtendView.h"
#include "ui/workspaces/HistoryJobCard.h"
#include "ui/workspaces/HistoryPanel.h"
#include "ui/shell/IconRail.h"
#include "ui/gates/LoginGateView.h"
#include "ui/gates/LoginWebView.h"
#include "ui/gates/PurchaseGateView.h"
#include "ui/shell/RailIconButton.h"
#include "ui/preview/ResultPreview.h"
#include "ui/shell/SignedInScreen.h"
#include "ui/workspaces/SourceClipSection.h"
#include "ui/preview/VideoPreview.h"
#include "workflow/FCPClipDropZone.h"

#include "support/MediaFixtures.h"

#include <QAbstractButton>
#include <QMimeData>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumvar;
using namespace std::chrono_literals;
using Screen = ExtensionMainView::Screen;

namespace {

void click(LoginWebView *view, const QString &elementID)
{
    ASSERT_TRUE(test::runOnPage(*view->page(), QStringLiteral("document.getElementById('%1').click()").arg(elementID)));
}

TEST(PanelEndToEndTest, SignInGenerateSeeHistoryBuyCreditsAndSignOut)
{
    test::RootHarness harness(QStringLiteral("PanelEndToEnd"), {QStringLiteral("--job-polls"), QStringLiteral("1")});
    ExtensionMainView &view = harness.makeRoot();
    view.resize(420, 860);
    view.show();
    EXPECT_EQ(view.screen(), Screen::checking);

    // No session yet: the service's sign-in page, signed in through its own form.
    ASSERT_TRUE(test::waitUntil([&] { return view.screen() == Screen::signIn; }, 30s));
    LoginGateView *gate = view.loginGate();
    ASSERT_TRUE(test::waitUntil([&] { return test::pageShows(gate->webView(), QStringLiteral("/ext/login"), QStringLiteral("signin")); }, 60s));
    click(gate->webView(), QStringLiteral("signin"));
    ASSERT_TRUE(test::waitUntil([&] { return view.screen() == Screen::signedIn; }, 30s));
    ASSERT_TRUE(harness.users.currentUser());
    EXPECT_EQ(harness.users.currentUser()->email, QStringLiteral("editor@example.com"));

    SignedInScreen *screen = view.signedInScreen();
    ASSERT_NE(screen, nullptr);
    GenerativeExtendView *panel = screen->generativeExtendView();
    EXPECT_TRUE(panel->isVisible());
    GenerativeExtendViewModel &tool = view.generativeExtendViewModel();

    // A clip from a file manager onto the source card, prepared, then generated.
    QMimeData clip;
    clip.setUrls({QUrl::fromLocalFile(test::MediaFixtures::path(test::Fixture::ShortH264))});
    ASSERT_TRUE(test::drop(*panel->sourceClipSection()->dropZone(), clip));
    ASSERT_TRUE(test::waitUntil([&] { return tool.droppedClip() && !tool.isPreparingClip(); }, 60s));
    EXPECT_EQ(panel->sourceClipSection()->shown(), SourceClipSection::Shown::loaded);
    GenerateExtensionButton *generate = panel->generateButton();
    ASSERT_TRUE(test::waitUntil([&] { return generate->validation().isReady(); }, 30s))
        << generate->sublineText().toStdString();
    QTest::mouseClick(generate, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return tool.hasResult() || tool.state().isFailed(); }, 120s));
    ASSERT_TRUE(tool.hasResult());

    // The result plays in the preview.
    GenerationPreviewSection *preview = panel->previewSection();
    ResultPreview *result = preview->resultPreview();
    EXPECT_EQ(preview->currentStateView(), result);
    QSignalSpy frames(result->video(), &VideoPreview::frameShown);
    // Below the fold of this window: a preview draws only once it can be seen.
    panel->scrollArea()->ensureWidgetVisible(result);
    ASSERT_TRUE(test::waitUntil([&] { return !frames.isEmpty(); }, 30s));
    EXPECT_TRUE(test::waitUntil([&] { return result->video()->playbackStatus().isPlaying; }, 30s));

    // The job in History.
    QTest::mouseClick(screen->rail()->button(WorkspaceDestination::history), Qt::LeftButton);
    HistoryPanel *history = screen->historyPanel();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return history->cards().size() == 1; }, 30s));
    EXPECT_TRUE(history->cards().front()->promptText().startsWith(QStringLiteral("Starting from the final frame")));
    EXPECT_FALSE(panel->isVisible());

    // "Buy more credits" in the account menu: the pricing page over the panel raises the balance.
    ASSERT_TRUE(test::waitUntil([&] { return harness.users.credits().has_value(); }));
    const std::int64_t before = *harness.users.credits();
    AccountPopoverView *menu = test::openAccountMenu(*screen);
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->buyCreditsButton(), Qt::LeftButton);
    PurchaseGateView *purchase = screen->purchaseGate();
    ASSERT_NE(purchase, nullptr);
    EXPECT_FALSE(screen->rail()->accountButton()->isAccountPopoverPresented());
    ASSERT_TRUE(test::waitUntil([&] { return test::pageShows(purchase->webView(), QStringLiteral("/ext/pricing"), QStringLiteral("buy")); }, 60s));
    click(purchase->webView(), QStringLiteral("buy"));
    ASSERT_TRUE(test::waitUntil([&] { return screen->purchaseGate() == nullptr; }, 30s));
    EXPECT_TRUE(test::waitUntil([&] { return harness.users.credits() == before + 100; }, 30s));
    EXPECT_EQ(view.workspace(), WorkspaceDestination::history);

    // Signing out brings the sign-in page back.
    menu = test::openAccountMenu(*screen);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->signOutButton(), nullptr);
    QTest::mouseClick(menu->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return view.screen() == Screen::signIn; }, 30s));
    ASSERT_NE(view.loginGate(), nullptr);
    EXPECT_TRUE(test::waitUntil(
        [&] { return test::pageShows(view.loginGate()->webView(), QStringLiteral("/ext/login"), QStringLiteral("signin")); }, 60s));
    EXPECT_FALSE(harness.users.currentUser());
    EXPECT_TRUE(tool.hasResult()); // the tool keeps its result for the next sign-in
}

} // namespace
