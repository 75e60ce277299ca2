// The panel's root offscreen against the stand-in service, with the real web engine behind the
// sign-in and purchase gates: which screen each sign-in state shows, the update banner, the
// purchase gate over the rail, and what survives a change of workspace or a sign-out.
#include "ui/RootHarness.h"

#include "ui/gates/CheckingSignInView.h"
#include "ui/look/PanelLook.h"
#include "ui/workspaces/GenerativeExtendView.h"
#include "ui/workspaces/HistoryPanel.h"
#include "ui/shell/IconRail.h"
#include "ui/gates/LoginGateView.h"
#include "ui/gates/LoginWebView.h"
#include "ui/look/FocusRing.h"
#include "ui/gates/PurchaseGateView.h"
#include "ui/shell/RailIconButton.h"
#include "ui/shell/SignedInScreen.h"
#include "ui/shell/UpdateBannerView.h"
#include "ui/workspaces/VideoGenerationView.h"

#include "service/UpdateChecker.h"


#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace lumvar;
using namespace std::chrono_literals;
using Screen = ExtensionMainView::Screen;

namespace {

// The account the tests sign in with. Each call builds the same id, name and address, so every
// test that signs in sees one identical user.
CurrentUser editor()
{
    CurrentUser user;
    user.id = QStringLiteral("u1");
    user.name = QStringLiteral("Demo Editor");
    user.email = QStringLiteral("editor@example.com");
    return user;
}

// Deferred deletions are delivered first and then everything else is processed. A widget replaced
// through deleteLater is therefore gone afterwards, and any QPointer to it reads null by the next
// check.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A change of minimum climbs one level of nested layouts per pass of the event loop, each level
// by a layout request to its widget. The layouts have settled once two passes in a row deliver
// none: nothing is left climbing.
[[nodiscard]] bool layoutsSettle()
{
    // Counts every LayoutRequest in the application. It returns false, so each request still
    // reaches its widget and the layouts keep working while being watched.
    class RequestCounter final : public QObject
    {
    public:
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::LayoutRequest;
            return false;
        }
        int count = 0;
    } requests;
    // The filter sits on the application instance, so it sees requests posted to any widget. It is
    // removed when requests is destroyed at the end of the function.
    QCoreApplication::instance()->installEventFilter(&requests);
    // One pass delivers the posted events, then processes the rest. It reports true only if the
    // counter did not move in between.
    const auto quietPass = [&] {
        const int before = requests.count;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return requests.count == before;
    };
    // Because && short-circuits, a busy first pass skips the second, and the next poll starts a
    // fresh pair. After 30 seconds without two quiet passes the result is false, which callers
    // assert on.
    return test::waitUntil([&] { return quietPass() && quietPass(); }, 30s);
}

// Records each focus change in the application: the class of the widget and the reason.
class FocusLog final : public QObject
{
public:
    // Only a reference to the caller's list is kept, so that list must outlive the log. The filter
    // covers the whole application from construction until the log is destroyed.
    explicit FocusLog(QStringList &moves)
        : m_moves(moves)
    {
        qApp->installEventFilter(this);
    }

protected:
    // Only FocusIn events are recorded, as the watched class name followed by the focus reason's
    // integer value. False is returned, so the focus change itself goes ahead untouched.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            m_moves.append(QStringLiteral("%1 (reason %2)")
                               .arg(QLatin1String(watched->metaObject()->className()))
                               .arg(int(static_cast<QFocusEvent *>(event)->reason())));
        return false;
    }

private:
    QStringList &m_moves;
};

class ExtensionMainViewTest : public ::testing::Test
{
protected:
    // The user is set before the state changes, so the user is already in place when the switch to
    // signed in takes effect.
    void signIn()
    {
        harness.users.setUser(editor());
        harness.auth.setState(AuthState::signedIn());
    }

    // Needs a signed-in screen, because it dereferences its rail unchecked. The settle afterwards
    // means a workspace panel replaced by the click has already been deleted when the caller
    // looks.
    void choose(WorkspaceDestination workspace)
    {
        QTest::mouseClick(root().signedInScreen()->rail()->button(workspace), Qt::LeftButton);
        settle();
    }

    // Dereferences harness.root, so it is only valid once harness.makeRoot() has built the root.
    ExtensionMainView &root() { return *harness.root; }

    test::RootHarness harness{QStringLiteral("RootTest")};
};

// Rebuilt only when the kind of screen changes: the gate writes the state as it appears.
TEST_F(ExtensionMainViewTest, EachSignInStateShowsItsScreen)
{
    // A freshly built root shows the checking screen before any state has been set.
    ExtensionMainView &view = harness.makeRoot();
    EXPECT_EQ(view.screen(), Screen::checking);
    ASSERT_NE(view.checkingView(), nullptr);
    EXPECT_EQ(view.checkingView()->text(), QStringLiteral("Checking sign-in…"));

    // Each case gives the state to set, the screen it must show, and whether the content widget is
    // replaced. Cases run in order, each starting from the previous case's screen. For example,
    // waitingForLogin after signedOut keeps the same gate, while failed right after checking
    // replaces the checking view.
    struct Case
    {
        AuthState state;
        Screen screen;
        bool rebuilt;
    };
    const Case cases[] = {
        {AuthState::checking(), Screen::checking, false},
        {AuthState::signedOut(), Screen::signIn, true},
        {AuthState::waitingForLogin(), Screen::signIn, false},
        {AuthState::failed(QStringLiteral("Network down")), Screen::signIn, false},
        {AuthState::checking(), Screen::checking, true},
        {AuthState::failed(QStringLiteral("Network down")), Screen::signIn, true},
        {AuthState::signedIn(), Screen::signedIn, true},
        {AuthState::signedIn(), Screen::signedIn, false},
        {AuthState::signedOut(), Screen::signIn, true},
        {AuthState::notChecked(), Screen::checking, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state.description().toStdString());
        // A QPointer is used so the old content can be seen to vanish after settling. Right after
        // the change, only its address is compared.
        const QPointer<QWidget> before = view.content();
        harness.auth.setState(c.state);
        EXPECT_EQ(view.screen(), c.screen);
        // Checked before settling. A replaced widget still exists at this point because its
        // deletion is deferred, so the address comparison is meaningful.
        EXPECT_EQ(view.content() != before.data(), c.rebuilt);
        EXPECT_EQ(view.checkingView() != nullptr, c.screen == Screen::checking);
        EXPECT_EQ(view.loginGate() != nullptr, c.screen == Screen::signIn);
        EXPECT_EQ(view.signedInScreen() != nullptr, c.screen == Screen::signedIn);
        // Once deferred deletions run, the old content is null exactly when the case says it was
        // rebuilt.
        settle();
        EXPECT_EQ(before.isNull(), c.rebuilt); // a replaced screen is gone
    }
}

TEST_F(ExtensionMainViewTest, GateAppearingOnAFailedCheckWaitsForTheSignIn)
{
    ExtensionMainView &view = harness.makeRoot();
    view.resize(420, 860);
    view.show();
    // The appearance's own session check finds no session and brings the gate up.
    ASSERT_TRUE(test::waitUntil([&] { return view.screen() == Screen::signIn; }, 30s));
    // With no stored session, the check that runs on showing leaves the auth state at
    // waitingForLogin rather than signedOut.
    EXPECT_EQ(harness.auth.state(), AuthState::waitingForLogin());

    // Checking swaps the gate for the checking screen, and the failure brings a gate back. That
    // new gate leaves the state at waitingForLogin, not at the failure just set.
    harness.auth.setState(AuthState::checking());
    harness.auth.setState(AuthState::failed(QStringLiteral("Network down")));
    ASSERT_NE(view.loginGate(), nullptr);
    EXPECT_EQ(harness.auth.state(), AuthState::waitingForLogin());
}

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Collects the URLs that QDesktopServices routes here. open must be a slot because
    // setUrlHandler calls it by name, which is why the class has Q_OBJECT and the moc include at
    // the end.
    std::vector<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.push_back(url); }
};

// The sign-in page had the focus when it went: wherever Qt passes the focus on, no control shows
// the ring a key would give it.
TEST_F(ExtensionMainViewTest, SigningInOnThePageShowsNoFocusRing)
{
    // A banner above the gate: its buttons are where Qt passes the focus on to.
    harness.service.setAppcastMode(QStringLiteral("newer"));
    ExtensionMainView &view = harness.makeRoot();
    view.resize(420, 860);
    view.show();
    // The window must be active, or focus changes within it would not be delivered as they are for
    // a real editor.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(test::waitUntil([&] { return view.screen() == Screen::signIn && view.updateBanner(); }, 30s));
    LoginWebView *web = view.loginGate()->webView();
    // A script that fails or exceeds 30 seconds fails the current expectation and yields an
    // invalid QVariant, which reads as false in the waits below.
    const auto run = [&](const char *script) {
        const std::optional<QVariant> result = test::runOnPage(*web->page(), QString::fromLatin1(script), 30s);
        EXPECT_TRUE(result);
        return result.value_or(QVariant());
    };
    // Polls until the page has finished loading on the login path. The longer limit allows for the
    // web engine starting up.
    ASSERT_TRUE(test::waitUntil(
        [&] { return run("document.readyState === 'complete' && location.pathname === '/ext/login'").toBool(); }, 60s));
    // The editor clicks into the page.
    auto *page = web->findChild<QWebEngineView *>();
    ASSERT_NE(page, nullptr);
    // The mouse reason imitates a click into the page, so no keyboard-driven focus is in play
    // before the sign-in.
    page->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(view.loginGate()->isAncestorOf(QApplication::focusWidget()));

    // Where the focus goes and why, for the failure message.
    QStringList moves;
    // Logging starts only now, so a failure message lists just the focus moves caused by signing
    // in.
    FocusLog log(moves);
    run("document.getElementById('signin').click()");
    // Signing in replaces the gate that holds the focus. The settles delete it, and waiting for
    // the harness to go idle lets pending work finish before the focus is inspected.
    ASSERT_TRUE(test::waitUntil([&] { return view.screen() == Screen::signedIn; }, 30s));
    settle();
    ASSERT_TRUE(test::waitUntil([&] { return harness.isIdle(); }, 30s));
    settle();
    ASSERT_NE(view.updateBanner(), nullptr);
    EXPECT_TRUE(view.updateBanner()->isAncestorOf(QApplication::focusWidget())) << "Qt passed the focus on";
    // Every FocusRing under the root is checked. Each is taken to be parented to the widget it
    // decorates, which the cast to QWidget relies on.
    for (const FocusRing *ring : view.findChildren<FocusRing *>()) {
        const QWidget *owner = static_cast<QWidget *>(ring->parent());
        EXPECT_FALSE(ring->isShown()) << owner->metaObject()->className() << " " << owner->accessibleName().toStdString()
                                      << "; focus moves: " << moves.join(QStringLiteral(", ")).toStdString();
    }
}

TEST_F(ExtensionMainViewTest, UpdateBannerSitsAboveEveryScreenUntilDismissed)
{
    // This appcast mode makes the service offer a newer release. No banner exists until a check
    // has found it, hence the null before awaiting one.
    harness.service.setAppcastMode(QStringLiteral("newer"));
    ExtensionMainView &view = harness.makeRoot();
    EXPECT_EQ(view.updateBanner(), nullptr);
    test::awaitTask(view.updateChecker().check());

    // Across the checking, sign-in and signed-in screens, the banner stays item 0 of the root's
    // layout with the content at index 1. Changing screens never reorders the two.
    for (const AuthState &state : {AuthState::checking(), AuthState::signedOut(), AuthState::signedIn()}) {
        SCOPED_TRACE(state.description().toStdString());
        // Signed in needs a user first, as signIn() does.
        if (state.is(AuthState::Kind::signedIn))
            harness.users.setUser(editor());
        harness.auth.setState(state);
        ASSERT_NE(view.updateBanner(), nullptr);
        EXPECT_EQ(view.layout()->itemAt(0)->widget(), view.updateBanner());
        EXPECT_EQ(view.layout()->indexOf(view.content()), 1);
        EXPECT_EQ(view.updateBanner()->detailText(), QStringLiteral("Version 9.9.0 is ready to install"));
    }

    UrlCatcher catcher;
    // A handler for this scheme catches the update button's URL instead of handing it to the
    // system. It is removed straight after, so later code opens such URLs normally.
    QDesktopServices::setUrlHandler(QStringLiteral("lumvarpro"), &catcher, "open");
    QTest::mouseClick(view.updateBanner()->updateButton(), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("lumvarpro"));
    EXPECT_EQ(catcher.urls, (std::vector<QUrl>{QUrl(QStringLiteral("lumvarpro://update"))}));
    // Asking to update leaves the banner in place; only dismissing removes it.
    ASSERT_NE(view.updateBanner(), nullptr);

    // Dismissing clears the available release as well as the banner, so the content moves up to
    // index 0.
    QTest::mouseClick(view.updateBanner()->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(view.updateBanner(), nullptr);
    EXPECT_EQ(view.updateChecker().availableRelease(), std::nullopt);
    EXPECT_EQ(view.layout()->indexOf(view.content()), 0);

    // A later check that finds the release again brings the banner back.
    test::awaitTask(view.updateChecker().check());
    EXPECT_NE(view.updateBanner(), nullptr);
}

TEST_F(ExtensionMainViewTest, PurchaseGateCoversRailAndWorkspaceUntilClosedOrCompleted)
{
    harness.storeSession(40);
    ExtensionMainView &view = harness.makeRoot();
    view.resize(420, 860);
    signIn();
    view.show();
    choose(WorkspaceDestination::history);
    SignedInScreen *screen = view.signedInScreen();
    ASSERT_NE(screen, nullptr);
    IconRail *rail = screen->rail();
    // Recorded before the gate opens: the centre of a rail button in the rail's coordinates, used
    // below to see what a click there would hit.
    const QPoint railButton = rail->button(WorkspaceDestination::videoGeneration)->geometry().center();

    // Emitted directly, as the rail's buy action would.
    Q_EMIT rail->buyCreditsRequested();
    ASSERT_NE(screen->purchaseGate(), nullptr);
    EXPECT_TRUE(view.isPurchasePresented());
    // The gate fills the whole signed-in screen, so the widget under the rail button is the gate
    // or one of its children. A click there cannot reach the rail, which is also disabled.
    EXPECT_EQ(screen->purchaseGate()->geometry(), screen->rect());
    const QWidget *hit = screen->childAt(rail->mapTo(screen, railButton));
    EXPECT_TRUE(hit == screen->purchaseGate() || screen->purchaseGate()->isAncestorOf(hit));
    EXPECT_FALSE(rail->isEnabled());

    // Closing keeps the workspace that was open underneath: still history, with a history panel
    // present.
    QTest::mouseClick(screen->purchaseGate()->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(screen->purchaseGate(), nullptr);
    EXPECT_FALSE(view.isPurchasePresented());
    EXPECT_TRUE(rail->isEnabled());
    EXPECT_EQ(view.workspace(), WorkspaceDestination::history);
    EXPECT_NE(screen->historyPanel(), nullptr);

    // A completed purchase closes the gate and reads the balance once more.
    Q_EMIT rail->buyCreditsRequested();
    // The new balance is set on the service and the reads are counted before the completion is
    // emitted. Exactly one more benefits request proves the balance was read again, and the user's
    // credits follow it to 140.
    harness.service.setCredits(140);
    const std::size_t reads = harness.requestsTo(QStringLiteral("/api/usage/benefits"));
    Q_EMIT screen->purchaseGate()->purchaseCompleted();
    settle();
    EXPECT_EQ(screen->purchaseGate(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return harness.users.credits() == 140; }, 10s));
    EXPECT_EQ(harness.requestsTo(QStringLiteral("/api/usage/benefits")), reads + 1);
}

TEST_F(ExtensionMainViewTest, GenerativeExtendPanelIsKeptWhileTheOthersAreRebuilt)
{
    harness.storeSession();
    ExtensionMainView &view = harness.makeRoot();
    view.resize(420, 300); // short enough for the panel to scroll
    signIn();
    view.show();
    SignedInScreen *screen = view.signedInScreen();
    ASSERT_NE(screen, nullptr);
    GenerativeExtendView *panel = screen->generativeExtendView();
    ASSERT_TRUE(panel->isVisible());
    // The value actually taken is stored rather than half the maximum, since the scroll bar may
    // adjust what it is given.
    QScrollBar *scroll = panel->scrollArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    scroll->setValue(scroll->maximum() / 2);
    const int scrolled = scroll->value();

    // Choosing history hides the Generative Extend panel without deleting it; the same pointer is
    // compared again below.
    choose(WorkspaceDestination::history);
    ASSERT_NE(screen->historyPanel(), nullptr);
    EXPECT_TRUE(screen->historyPanel()->isVisible());
    EXPECT_FALSE(panel->isVisible());
    const QPointer<HistoryPanel> firstHistory = screen->historyPanel();

    // Back on Generative Extend, the same panel keeps its scroll offset. The history panel was
    // deleted by the settle inside choose.
    choose(WorkspaceDestination::generativeExtend);
    EXPECT_EQ(screen->generativeExtendView(), panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(scroll->value(), scrolled);
    EXPECT_TRUE(firstHistory.isNull());

    choose(WorkspaceDestination::videoGeneration);
    ASSERT_NE(screen->videoGenerationView(), nullptr);
    EXPECT_TRUE(screen->videoGenerationView()->isVisible());
    const QPointer<VideoGenerationView> videoGeneration = screen->videoGenerationView();

    // History built afresh reloads the list.
    ASSERT_TRUE(test::waitUntil([&] { return harness.history.hasLoaded(); }, 10s));
    // The count is taken after the first load finishes, so exactly one more jobs request shows the
    // new history panel reloaded. Choosing history also deletes the video generation panel.
    const std::size_t listReads = harness.requestsTo(QStringLiteral("/api/ai/jobs"));
    choose(WorkspaceDestination::history);
    EXPECT_TRUE(videoGeneration.isNull());
    ASSERT_NE(screen->historyPanel(), nullptr);
    EXPECT_TRUE(
        test::waitUntil([&] { return harness.requestsTo(QStringLiteral("/api/ai/jobs")) == listReads + 1; }, 10s));
}

// Every widget of a scrolling column lies within the viewport's width and is as wide as it needs.
void expectNothingCutOff(const QScrollArea &area, const char *workspace)
{
    // Children that are hidden relative to the column, or whose parent has no layout, are skipped.
    // The rest are mapped into viewport coordinates: with a viewport 300 wide, a widget at x 10
    // and width 290 has right 299 and passes, while width 291 fails.
    const QWidget *viewport = area.viewport();
    const QWidget *column = area.widget();
    ASSERT_NE(column, nullptr);
    EXPECT_GE(column->width(), column->minimumSizeHint().width()) << workspace;
    for (const QWidget *widget : column->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(column) || !widget->parentWidget()->layout())
            continue;
        const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        const std::string name = std::string(workspace) + " " + widget->metaObject()->className();
        EXPECT_GE(shown.left(), 0) << name;
        EXPECT_LE(shown.right(), viewport->width() - 1) << name;
        // Widgets with an Ignored horizontal policy, or without a valid minimum hint, have no
        // minimum width to hold them to.
        if (widget->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored && widget->minimumSizeHint().isValid()) {
            EXPECT_GE(widget->width(), widget->minimumSizeHint().width()) << name;
        }
    }
}

TEST_F(ExtensionMainViewTest, TheWindowIsNeverNarrowerThanTheColumnNeeds)
{
    // The panel's own fonts and the catalog's models decide what the column needs.
    PanelLook::install(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    harness.storeSession();
    // A finished job with a long failure for a history card (a running one would keep polling).
    test::StandinFault jobList;
    jobList.route = QStringLiteral("/api/ai/jobs");
    jobList.status = 200;
    const nlohmann::json failed{{"job_id", "job_a"},
                                {"status", "failed"},
                                {"prompt", "A slow dolly in over a quiet harbour at dusk, boats rocking"},
                                {"model_id", "bytedance/seedance-2.0"},
                                {"model_name", "Seedance 2.0"},
                                {"resolution", "720p"},
                                {"error", "The model could not finish this shot; try a shorter prompt."},
                                {"created_at", "2025-01-01T00:00:00Z"}};
    jobList.body = QString::fromStdString(nlohmann::json{{"data", {{"jobs", {failed}}}}}.dump());
    harness.service.setFault(jobList);
    ExtensionMainView &view = harness.makeRoot();
    // The panel as the application hosts it: in a window whose layout takes the root's minimum.
    struct HostWindow
    {
        explicit HostWindow(ExtensionMainView &view)
            : view(view)
        {
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(&view);
        }
        ~HostWindow() { view.setParent(nullptr); }
        QWidget window;
        ExtensionMainView &view;
    } host(view);
    signIn();
    host.window.resize(420, 800);
    host.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.window));
    settle();
    SignedInScreen *screen = view.signedInScreen();
    ASSERT_NE(screen, nullptr);
    // The catalog must be loaded before anything is measured, or the minimum would be taken from
    // an empty model list.
    ASSERT_TRUE(test::waitUntil([&] { return !view.generativeExtendViewModel().models().empty(); }, 10s));
    ASSERT_TRUE(layoutsSettle());

    // The narrowest width at which the Generative Extend column shows everything, with the rail.
    const int needed =
        IconRail::railWidth + screen->generativeExtendView()->scrollArea()->widget()->minimumSizeHint().width();
    // Keeps the resize to 340 below the minimum, so each workspace has to push the window back out
    // to needed.
    EXPECT_GT(needed, 340);
    const struct
    {
        WorkspaceDestination workspace;
        const char *name;
    } workspaces[] = {{WorkspaceDestination::generativeExtend, "Generative Extend"},
                      {WorkspaceDestination::videoGeneration, "Video Generation"},
                      {WorkspaceDestination::history, "History"}};
    for (const auto &w : workspaces) {
        choose(w.workspace);
        QScrollArea *area = w.workspace == WorkspaceDestination::generativeExtend
                                ? screen->generativeExtendView()->scrollArea()
                            : w.workspace == WorkspaceDestination::videoGeneration
                                ? screen->videoGenerationView()->scrollArea()
                                : screen->historyPanel()->scrollArea();
        if (w.workspace == WorkspaceDestination::history) {
            // Waits for the failed job's card, so its long texts are part of what is checked for
            // cutting off.
            ASSERT_TRUE(test::waitUntil([&] { return !screen->historyPanel()->cards().empty(); }, 10s));
        }
        host.window.resize(340, 800);
        // A busy machine may take more passes than a fixed wait allows: wait for the minimum itself.
        test::waitUntil([&] { return host.window.minimumWidth() == needed && host.window.width() == needed; }, 10s);
        EXPECT_EQ(host.window.minimumWidth(), needed) << w.name << ": one minimum for every workspace";
        EXPECT_EQ(host.window.width(), needed) << w.name;
        expectNothingCutOff(*area, w.name);
    }
}

TEST_F(ExtensionMainViewTest, WorkspaceAndViewModelsSurviveASignOut)
{
    harness.storeSession();
    ExtensionMainView &view = harness.makeRoot();
    view.resize(420, 860);
    signIn();
    view.show();
    choose(WorkspaceDestination::videoGeneration);
    // The prompt is set on the root's view model, not on the panel, so it outlives the signed-in
    // screen that the sign-out deletes.
    view.videoGenerationViewModel().setPrompt(QStringLiteral("A lighthouse at dusk"));

    harness.auth.setState(AuthState::signedOut());
    settle();
    ASSERT_NE(view.loginGate(), nullptr);
    // The rebuilt screen opens on the workspace chosen before the sign-out. The rail selection
    // matches it, and Generative Extend stays hidden.
    signIn();
    ASSERT_NE(view.signedInScreen(), nullptr);
    EXPECT_EQ(view.workspace(), WorkspaceDestination::videoGeneration);
    EXPECT_EQ(view.signedInScreen()->rail()->selection(), WorkspaceDestination::videoGeneration);
    ASSERT_NE(view.signedInScreen()->videoGenerationView(), nullptr);
    EXPECT_FALSE(view.signedInScreen()->generativeExtendView()->isVisible());
    EXPECT_EQ(view.videoGenerationViewModel().prompt(), QStringLiteral("A lighthouse at dusk"));
}

TEST_F(ExtensionMainViewTest, HistoryIsPreloadedOnlyWhileNotLoaded)
{
    harness.storeSession();
    ExtensionMainView &view = harness.makeRoot();
    view.resize(420, 860);
    view.show();
    // The session stored above is restored on showing, without signIn().
    ASSERT_TRUE(test::waitUntil([&] { return view.screen() == Screen::signedIn; }, 30s)); // restored
    ASSERT_TRUE(test::waitUntil([&] { return harness.history.hasLoaded(); }, 10s));
    const QString jobs = QStringLiteral("/api/ai/jobs");
    // The restore preloads the history list with a single request.
    EXPECT_EQ(harness.requestsTo(jobs), 1u);

    // Signed in again in the same process: the list is there, nothing is asked.
    harness.auth.setState(AuthState::signedOut());
    signIn();
    // No event marks a request that never comes, so a fixed wait gives one time to appear before
    // the count is checked.
    QTest::qWait(300);
    EXPECT_EQ(harness.requestsTo(jobs), 1u);

    // After the account was forgotten it is asked again.
    harness.auth.setState(AuthState::signedOut());
    // Resetting the history makes it not loaded again, so the next sign-in preloads it once more.
    harness.history.reset();
    signIn();
    EXPECT_TRUE(test::waitUntil([&] { return harness.requestsTo(jobs) == 2u; }, 10s));
}

} // namespace

#include "ExtensionMainViewTest.moc"
