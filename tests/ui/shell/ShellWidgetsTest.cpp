// The panel's shell widgets offscreen, against the stand-in service over loopback HTTP: the rail,
// the account button and menu, the avatar, the alert layer and the update banner.
#include "ui/shell/AccountPopoverView.h"
#include "ui/shell/AccountRailButton.h"
#include "ui/shell/AppAlertCard.h"
#include "ui/shell/AppAlertLayer.h"
#include "ui/gates/AuthBridgeMessage.h"
#include "ui/shell/IconRail.h"
#include "ui/look/PanelLook.h"
#include "ui/shell/RailIconButton.h"
#include "ui/shell/UpdateBannerView.h"
#include "ui/shell/UserAvatarView.h"

#include "service/APIClient.h"
#include "service/AnalyticsClient.h"
#include "service/AuthManager.h"
#include "service/JobHistoryManager.h"
#include "service/UserManager.h"
#include "workflow/AppAlertPresenter.h"

#include "support/AwaitTask.h"
#include "support/FakeCookieSource.h"
#include "support/RecordingAnalyticsBackend.h"
#include "support/RecordingServer.h"
#include "support/StandinService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace lumvar;
using namespace std::chrono_literals;

namespace {

// Builds the one user every test here signs in as. "Demo Editor" is the name the avatar and rail
// checks expect to reduce to the initials DE, and the optional picture address lets the avatar
// cases vary that field alone.
CurrentUser editor(std::optional<QUrl> image = std::nullopt)
{
    CurrentUser user;
    user.id = QStringLiteral("u1");
    user.name = QStringLiteral("Demo Editor");
    user.email = QStringLiteral("editor@example.com");
    user.image = std::move(image);
    return user;
}

// The signed-in account's managers on the stand-in service.
class AccountMenuTest : public ::testing::Test
{
protected:
    // Creates a session on the service with the given balance and puts its cookie into the fake
    // cookie source, so that requests from the client carry it. Then it sets the same account as
    // the local current user.
    void signIn(std::int64_t credits = 120)
    {
        cookies.add(service.storeCookie(service.createSession(QStringLiteral("editor@example.com"), credits)));
        users.setUser(editor());
    }

    // Counts only exact path matches among the requests the service recorded; the bool comparison
    // adds 0 or 1 per request.
    size_t requestsTo(const QString &path) const
    {
        size_t count = 0;
        for (const test::StandinRequest &request : service.requests())
            count += request.path == path;
        return count;
    }

    test::StandinService service;
    test::FakeCookieSource cookies;
    // Members are built in declaration order, so the service and the cookie source must stay above
    // the client that reads them. The client in turn must stay above the managers, and the
    // managers above auth, which takes all of them.
    APIClient client{service.baseUrl(), cookies};
    UserManager users{client};
    JobHistoryManager history{client};
    test::RecordingAnalyticsBackend backend;
    // The analytics client writes into the recording backend, so tests can later count the event
    // names it tracked.
    AnalyticsClient analytics{backend, {QStringLiteral("token"), QStringLiteral("1.0.0"), QStringLiteral("12.0.0")}};
    AuthManager auth{client, users, history, analytics};
};

TEST_F(AccountMenuTest, MenuRereadsTheBalanceEachTimeItOpens)
{
    // The balance starts at 120, the value the first opening must end up showing.
    signIn(120);
    // A 400 ms delay on the balance route keeps the read in flight long enough for the test to see
    // the loading state in the menu.
    test::StandinFault slow;
    slow.route = QStringLiteral("/api/usage/benefits");
    slow.delayMs = 400;
    service.setFault(slow);

    // Unknown balance: a spinner until the answer, then the digits.
    auto menu = std::make_unique<AccountPopoverView>(users, auth);
    menu->show();
    // Showing the menu starts the balance read itself; nothing else in this test asks for it.
    ASSERT_TRUE(test::waitUntil([&] { return users.isLoadingCredits(); }));
    EXPECT_TRUE(menu->showsCreditsSpinner());
    EXPECT_EQ(menu->creditsText(), QString());
    ASSERT_TRUE(test::waitUntil([&] { return !users.isLoadingCredits(); }));
    EXPECT_FALSE(menu->showsCreditsSpinner());
    EXPECT_EQ(menu->creditsText(), QStringLiteral("120"));
    EXPECT_EQ(menu->nameText(), QStringLiteral("Demo Editor"));
    EXPECT_EQ(menu->detailText(), QStringLiteral("editor@example.com"));
    ASSERT_NE(menu->signOutButton(), nullptr);

    // Opened again: the known balance stays in view while it is read again.
    service.setCredits(1234567, QStringLiteral("editor@example.com"));
    menu = std::make_unique<AccountPopoverView>(users, auth);
    menu->show();
    ASSERT_TRUE(test::waitUntil([&] { return users.isLoadingCredits(); }));
    EXPECT_FALSE(menu->showsCreditsSpinner());
    EXPECT_EQ(menu->creditsText(), QStringLiteral("120"));
    ASSERT_TRUE(test::waitUntil([&] { return !users.isLoadingCredits(); }));
    EXPECT_EQ(menu->creditsText(), QStringLiteral("1234567")) << "plain digits, no grouping";
    // One balance request per opening: two openings give two requests.
    EXPECT_EQ(requestsTo(QStringLiteral("/api/usage/benefits")), 2u);

    // A new account whose balance cannot be read shows a dash once the attempt is over.
    users.setUser(editor());
    // The delay fault is cleared first, so only the 500 answer applies to the next read.
    service.clearFaults();
    test::StandinFault failing;
    failing.route = QStringLiteral("/api/usage/benefits");
    failing.status = 500;
    service.setFault(failing);
    menu = std::make_unique<AccountPopoverView>(users, auth);
    // Standard output is captured around the failing read and discarded afterwards, which keeps
    // that expected failure's output out of the test log.
    testing::internal::CaptureStdout();
    menu->show();
    ASSERT_TRUE(test::waitUntil([&] { return users.isLoadingCredits(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !users.isLoadingCredits(); }));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(menu->showsCreditsSpinner());
    EXPECT_EQ(menu->creditsText(), QStringLiteral("—"));
}

TEST_F(AccountMenuTest, MenuWithoutUserOffersNoSignOut)
{
    // No signIn here, so there is no current user and no session cookie.
    AccountPopoverView menu(users, auth);
    menu.show();
    // Any queued work runs first, so the zero-request check below would catch a read that the menu
    // started on showing.
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.nameText(), QStringLiteral("Not signed in"));
    EXPECT_EQ(menu.detailText(), QStringLiteral("Use Ver Ezade Zadaz to sign in"));
    EXPECT_EQ(menu.avatar()->initials(), QStringLiteral("?"));
    EXPECT_EQ(menu.signOutButton(), nullptr);
    EXPECT_TRUE(menu.buyCreditsButton()->isVisible());
    EXPECT_EQ(menu.creditsText(), QStringLiteral("—"));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/usage/benefits")), 0u);
}

TEST_F(AccountMenuTest, SignOutRunsOnceAndOutlivesTheMenu)
{
    signIn();
    // Auth is put into the signed-in state so that sign-out has a state to leave; the test later
    // waits for signedOut.
    auth.setState(AuthState::signedIn());
    // A 300 ms delay keeps the sign-out request open across the double click and the menu's
    // destruction.
    test::StandinFault slow;
    slow.route = QStringLiteral("/api/auth/sign-out");
    slow.delayMs = 300;
    service.setFault(slow);

    auto menu = std::make_unique<AccountPopoverView>(users, auth);
    menu->show();
    QAbstractButton *signOut = menu->signOutButton();
    ASSERT_NE(signOut, nullptr);
    QTest::mouseClick(signOut, Qt::LeftButton);
    // The second click lands while the first sign-out is still running. The check against a single
    // request further down shows that it starts nothing new.
    QTest::mouseClick(signOut, Qt::LeftButton);
    EXPECT_TRUE(menu->isSigningOut());
    EXPECT_FALSE(signOut->isEnabled());

    // The panel drops the whole signed-in screen while the sign-out runs.
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo(QStringLiteral("/api/auth/sign-out")) > 0; }));
    // The menu is destroyed mid-request, yet auth still reaches signedOut and the user is cleared.
    // So the sign-out's completion does not depend on the menu being alive.
    menu.reset();
    ASSERT_TRUE(test::waitUntil([&] { return auth.state() == AuthState::signedOut(); }));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/auth/sign-out")), 1u);
    EXPECT_FALSE(users.currentUser().has_value());
}

TEST_F(AccountMenuTest, RailSwitchesWorkspacesAndShowsTheAccountState)
{
    IconRail rail(users, auth, analytics);
    rail.resize(IconRail::railWidth, 600);
    rail.show();
    // The spy counts selectionChanged emissions, so each step can check the change against the
    // count taken before its click.
    QSignalSpy changes(&rail, &IconRail::selectionChanged);

    // The second row clicks the destination that is already selected and expects no signal. The
    // first row expects one, so the rail does not start on videoGeneration.
    const struct
    {
        WorkspaceDestination click;
        bool changes;
    } steps[] = {
        {WorkspaceDestination::videoGeneration, true},
        {WorkspaceDestination::videoGeneration, false},
        {WorkspaceDestination::history, true},
        {WorkspaceDestination::generativeExtend, true},
    };
    for (const auto &step : steps) {
        const int before = int(changes.count());
        RailIconButton *button = rail.button(step.click);
        // The click goes to the centre of the button's square, the only part that takes clicks.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->squareRect().center());
        EXPECT_EQ(rail.selection(), step.click);
        EXPECT_EQ(changes.count() - before, step.changes ? 1 : 0);
        // After each click exactly one of the three buttons reports itself selected: the one just
        // clicked.
        for (auto destination : {WorkspaceDestination::generativeExtend, WorkspaceDestination::videoGeneration,
                                 WorkspaceDestination::history})
            EXPECT_EQ(rail.button(destination)->isSelected(), destination == step.click);
    }
    // Only the square takes clicks, not the strip beside it where the selection bar sits.
    RailIconButton *history = rail.button(WorkspaceDestination::history);
    // x = 2 lies in the strip beside the square. The selection stays on generativeExtend, the last
    // destination the table clicked.
    QTest::mouseClick(history, Qt::LeftButton, {}, QPoint(2, history->height() / 2));
    EXPECT_EQ(rail.selection(), WorkspaceDestination::generativeExtend);

    // The history button and the account button sit at the bottom of the rail.
    EXPECT_GT(history->y(), rail.height() / 2);
    EXPECT_GT(rail.accountButton()->y(), history->y());

    // Without a user the status dot uses the secondary text colour. Setting a user turns it green
    // at once, with no wait, and gives initials from "Demo Editor".
    EXPECT_EQ(rail.accountButton()->statusColor(), PanelLook::secondaryText());
    users.setUser(editor());
    EXPECT_EQ(rail.accountButton()->statusColor(), PanelLook::onlineGreen());
    EXPECT_EQ(rail.accountButton()->avatar()->initials(), QStringLiteral("DE"));
}

TEST_F(AccountMenuTest, TheRailAndItsMenuWorkFromTheKeyboard)
{
    signIn();
    IconRail rail(users, auth, analytics);
    rail.resize(IconRail::railWidth, 600);
    rail.show();
    // Keyboard focus needs a window that is really exposed; without this wait, setFocus and Tab
    // could go nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rail));
    // A widget is named by its accessible name first, then by its button text. A widget with
    // neither gives an empty string, and no focused widget at all gives "(none)".
    const auto name = [](QWidget *widget) {
        auto *button = qobject_cast<QAbstractButton *>(widget);
        return !widget ? QStringLiteral("(none)") : !widget->accessibleName().isEmpty() ? widget->accessibleName()
                                                                                         : button ? button->text()
                                                                                                  : QString();
    };
    // The walk records the focused widget's name before each Tab, so a walk of n steps lists n
    // widgets starting with the first.
    const auto walk = [&](QWidget *first, int steps) {
        first->setFocus(Qt::TabFocusReason);
        QStringList walked;
        for (int i = 0; i < steps; ++i) {
            walked.append(name(QApplication::focusWidget()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return walked.join(QStringLiteral(" > ")).toStdString();
    };

    // Five steps over four stops: the fifth entry proves that Tab wraps from Account back to the
    // first rail button.
    EXPECT_EQ(walk(rail.button(WorkspaceDestination::generativeExtend), 5),
              "Generative Extend > Video Generation > History > Account > Generative Extend");
    RailIconButton *film = rail.button(WorkspaceDestination::videoGeneration);
    film->setFocus(Qt::TabFocusReason);
    QTest::keyClick(film, Qt::Key_Return);
    EXPECT_EQ(rail.selection(), WorkspaceDestination::videoGeneration) << "Enter presses a rail button";

    AccountRailButton *account = rail.accountButton();
    account->setFocus(Qt::TabFocusReason);
    QTest::keyClick(account, Qt::Key_Space);
    ASSERT_TRUE(account->isAccountPopoverPresented()) << "Space opens the menu";
    AccountPopoverView *menu = account->popover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // The walk starts only after the balance read that the opening began has finished, so the
    // menu's contents are settled.
    ASSERT_TRUE(test::waitUntil([&] { return !users.isLoadingCredits(); })) << "the menu's balance refresh ends";
    // Three steps over two stops: the menu's focus chain holds only these two buttons and wraps
    // between them.
    EXPECT_EQ(walk(menu->buyCreditsButton(), 3), "Buy more credits > Sign out > Buy more credits");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !account->isAccountPopoverPresented(); })) << "Escape closes the menu";
}

TEST_F(AccountMenuTest, AccountButtonReportsEachOpeningAndBuyCreditsClosesTheMenuFirst)
{
    signIn();
    IconRail rail(users, auth, analytics);
    rail.resize(IconRail::railWidth, 600);
    rail.show();
    AccountRailButton *button = rail.accountButton();
    // Counts "User Menu Opened" events the analytics client sent to the recording backend.
    auto openings = [&] {
        const std::vector<QString> names = backend.trackedNames();
        return std::count(names.begin(), names.end(), QStringLiteral("User Menu Opened"));
    };

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isAccountPopoverPresented());
    EXPECT_EQ(openings(), 1);
    // The popover is closed by a direct call rather than a click, and closing must add no event.
    button->toggleAccountPopover();
    EXPECT_FALSE(button->isAccountPopoverPresented());
    EXPECT_EQ(openings(), 1) << "closing reports nothing";
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(openings(), 2);

    // The lambda records the popover's state at the moment the signal fires. Having a value proves
    // that the signal came; false proves that the menu was already closed when it did.
    std::optional<bool> menuOpenWhenAsked;
    QObject::connect(&rail, &IconRail::buyCreditsRequested, &rail,
                     [&] { menuOpenWhenAsked = button->isAccountPopoverPresented(); });
    QTest::mouseClick(button->popover()->buyCreditsButton(), Qt::LeftButton);
    ASSERT_TRUE(menuOpenWhenAsked.has_value());
    EXPECT_FALSE(*menuOpenWhenAsked);
    EXPECT_EQ(openings(), 2);
}

TEST_F(AccountMenuTest, ClosingTheMenuEndsItsBalanceReadSoThePurchaseRefreshReadsTheNewBalance)
{
    signIn(120);
    IconRail rail(users, auth, analytics);
    rail.resize(IconRail::railWidth, 600);
    rail.show();
    AccountRailButton *button = rail.accountButton();
    test::StandinFault stalled;
    stalled.route = QStringLiteral("/api/usage/benefits");
    // A 60 s delay on one request only: the first read stalls, and any later read is answered at
    // once.
    stalled.delayMs = 60000;
    stalled.times = 1;
    service.setFault(stalled);

    QTest::mouseClick(button, Qt::LeftButton);
    // Opening the menu issues exactly one balance request, and that request is now the stalled
    // one.
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo(QStringLiteral("/api/usage/benefits")) == 1; }));
    ASSERT_TRUE(users.isLoadingCredits());

    // "Buy more credits" closes the menu; the purchase then completes on the service.
    QTest::mouseClick(button->popover()->buyCreditsButton(), Qt::LeftButton);
    ASSERT_FALSE(button->isAccountPopoverPresented());
    // Loading ends within 3 s, long before the 60 s delay runs out. So closing the menu ends its
    // read rather than leaving it pending.
    EXPECT_TRUE(test::waitUntil([&] { return !users.isLoadingCredits(); }, 3s)) << "the menu's read outlived it";
    // The new balance is set only after the old read has ended, as a completed purchase would set
    // it.
    service.setCredits(620, QStringLiteral("editor@example.com"));

    // The refresh must make a second request and return 620. If it had joined the stalled read,
    // the count would stay at one.
    test::awaitTask(users.refreshCredits());
    EXPECT_EQ(users.credits(), std::optional<std::int64_t>(620));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/usage/benefits")), 2u);
}

TEST(UserAvatarViewTest, LoadsPicturesOnlyFromSecureOrLoopbackAddresses)
{
    const struct
    {
        const char *address;
        bool loadable;
    } addresses[] = {
        {"https://images.example.com/a.png", true},
        {"http://127.0.0.1:9/a.png", true},
        {"http://localhost/a.png", true},
        {"http://[::1]:9/a.png", true},
        {"http://images.example.com/a.png", false},
        {"file:///etc/hosts", false},
        {"qrc:/lumvar/icons/x.svg", false},
        {"data:image/png;base64,AAAA", false},
        {"ftp://127.0.0.1/a.png", false},
        {"/relative.png", false},
    };
    for (const auto &entry : addresses)
        EXPECT_EQ(UserAvatarView::isLoadableAddress(QUrl(QString::fromLatin1(entry.address))), entry.loadable)
            << entry.address;
}

TEST(UserAvatarViewTest, ShowsThePictureOrElseTheInitials)
{
    // A 4×4 red PNG is encoded in memory and served as the body of the picture routes.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    // /slow.png answers after 300 ms, /text.png claims image/png without being one, and /away.png
    // redirects to a plain-http host outside loopback. /missing.png has no route at all, which
    // gives the not-found case.
    test::RecordingServer server;
    server.on("GET", "/a.png", test::RecordingServer::Reply(200, png.toStdString(), "image/png"));
    server.on("GET", "/slow.png", test::RecordingServer::Reply(200, png.toStdString(), "image/png", {}, 300ms));
    server.on("GET", "/text.png", test::RecordingServer::Reply(200, "not a picture", "image/png"));
    server.on("GET", "/away.png",
              test::RecordingServer::Reply(302, "", "text/plain", {{"Location", "http://images.example.com/a.png"}}));

    const struct
    {
        const char *what;
        std::optional<QUrl> image;
        bool shown;
    } cases[] = {
        {"a picture", server.url(QStringLiteral("/a.png")), true},
        {"not found", server.url(QStringLiteral("/missing.png")), false},
        {"not an image", server.url(QStringLiteral("/text.png")), false},
        {"redirected off loopback", server.url(QStringLiteral("/away.png")), false},
        {"no picture", std::nullopt, false},
    };
    for (const auto &c : cases) {
        UserAvatarView avatar(38, 14);
        QSignalSpy finished(&avatar, &UserAvatarView::loadFinished);
        avatar.setUser(editor(c.image));
        // A load is awaited only when an address is given; the no-picture case has nothing to wait
        // for.
        if (c.image) {
            EXPECT_TRUE(test::waitUntil([&] { return finished.count() > 0; })) << c.what;
        }
        EXPECT_EQ(avatar.showsImage(), c.shown) << c.what;
        // Whether or not a picture shows, the initials stay DE.
        EXPECT_EQ(avatar.initials(), QStringLiteral("DE"));
    }

    // A plain-http picture elsewhere is not even asked for.
    const size_t before = server.requests().size();
    UserAvatarView remote(26, 10);
    remote.setUser(editor(QUrl(QStringLiteral("http://images.example.com/a.png"))));
    // The plain-http address outside loopback is refused before any network work: nothing is
    // loading, and the local server's request count is unchanged.
    EXPECT_FALSE(remote.isLoading());
    EXPECT_EQ(server.requests().size(), before);

    // A picture that arrives after the user changed is not shown.
    UserAvatarView switching(26, 10);
    switching.setUser(editor(server.url(QStringLiteral("/slow.png"))));
    CurrentUser other = editor();
    other.name = QStringLiteral("Other Person");
    // The user changes before the 300 ms reply arrives.
    switching.setUser(other);
    // 500 ms outlasts the 300 ms delay, so the old picture has arrived by now and must have been
    // ignored. The initials follow the new name.
    QTest::qWait(500);
    EXPECT_FALSE(switching.showsImage());
    EXPECT_EQ(switching.initials(), QStringLiteral("OP"));
}

// The sender cases a live page cannot show: default ports, pages and bases without a host.
TEST(AuthBridgeMessageTest, SenderAddressEdgeCases)
{
    const struct
    {
        const char *page;
        const char *base;
        bool believed;
    } cases[] = {
        {"https://lumvar.example/ext/login", "https://lumvar.example", true},
        {"https://lumvar.example:443/ext/login", "https://LUMVAR.example/", true},
        {"http://127.0.0.1/ext/login", "http://127.0.0.1:80", true},
        {"https://lumvar.example:8443/ext/login", "https://lumvar.example", false},
        {"https://evil.example/ext/login", "https://lumvar.example", false},
        {"https://lumvar.example.evil.example/", "https://lumvar.example", false},
        {"http://lumvar.example/ext/login", "https://lumvar.example", false},
        {"about:blank", "https://lumvar.example", false},
        {"data:text/html,hi", "https://lumvar.example", false},
        {"file:///ext/login", "file:///", false},
        {"https://lumvar.example/", "", false},
    };
    // Host case and a stated default port do not matter: 443 with https and 80 with http match the
    // bare base. A different port, a host that only starts with the base host, or a different
    // scheme does. about, data and file pages are never believed, even with a file base, and
    // neither is any page when the base is empty.
    for (const auto &c : cases)
        EXPECT_EQ(AuthBridgeMessage::isFromService(QUrl(QString::fromLatin1(c.page)), QUrl(QString::fromLatin1(c.base))),
                  c.believed)
            << c.page << " from " << c.base;
}

// A panel with a button under the alert layer; clicks go through the window, as a person's would.
class AlertLayerTest : public ::testing::Test
{
protected:
    // The button is added before the layer, and both are children of root. The later sibling
    // stacks on top, so the layer covers the button whenever it is shown.
    void SetUp() override
    {
        root.resize(600, 400);
        auto *layout = new QVBoxLayout(&root);
        beneath = new QPushButton(QStringLiteral("Beneath"), &root);
        beneath->setMinimumHeight(300);
        layout->addWidget(beneath);
        layer = new AppAlertLayer(presenter, &root);
        root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    }

    void click(QPoint at)
    {
        // The click goes to the window, so Qt delivers it to whichever widget is topmost at that
        // point, not to a chosen widget.
        QTest::mouseClick(root.windowHandle(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
    // Window clicks take root coordinates, so widget-local points are mapped to root first.
    QPoint inRoot(QWidget *widget, QPoint at) const { return widget->mapTo(&root, at); }
    // Hidden means the fade-out has finished, not just that the alert was dismissed.
    bool layerGone() const
    {
        return test::waitUntil([&] { return layer->isHidden(); });
    }

    AppAlertPresenter presenter;
    QWidget root;
    QPushButton *beneath = nullptr;
    AppAlertLayer *layer = nullptr;
};

TEST_F(AlertLayerTest, ClicksReachThePanelOnlyWhileNoAlertIsShown)
{
    QSignalSpy pressed(beneath, &QPushButton::clicked);
    const QPoint onButton = inRoot(beneath, QPoint(10, 10));
    click(onButton);
    EXPECT_EQ(pressed.count(), 1) << "no alert: the layer is out of the way";

    presenter.setCurrent(AppAlert::clipLoadFailed());
    ASSERT_TRUE(layer->isVisible());
    AppAlertCard *card = layer->card();
    click(inRoot(card->messageLabel(), QPoint(4, 4)));
    EXPECT_TRUE(presenter.current().has_value()) << "the card's text does not dismiss";

    // With an alert up, the button's position belongs to the backdrop. This click dismisses the
    // alert and must not press the button.
    click(onButton);
    EXPECT_FALSE(presenter.current().has_value()) << "the backdrop dismisses";
    EXPECT_EQ(pressed.count(), 1) << "and the click stops there";

    // Right after a dismissal, while the card fades, clicks already pass.
    click(onButton);
    EXPECT_EQ(pressed.count(), 2);
    EXPECT_TRUE(layerGone());

    presenter.setCurrent(AppAlert::notAVideo());
    click(inRoot(card->dismissButton(), card->dismissButton()->rect().center()));
    EXPECT_FALSE(presenter.current().has_value()) << "the button dismisses";
    EXPECT_TRUE(layerGone());
    click(onButton);
    EXPECT_EQ(pressed.count(), 3);
}

TEST_F(AlertLayerTest, AnAlertHoldsTheKeyboardUntilEnterOrEscapeAnswersIt)
{
    // Enter is the one button's default, Escape its cancel: both dismiss.
    for (const Qt::Key answer : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        // Failures are labelled with the key code of the answer being tried.
        SCOPED_TRACE(int(answer));
        QSignalSpy pressed(beneath, &QPushButton::clicked);
        // Focus starts on the button beneath, so the test can check that dismissing the alert
        // returns it there.
        beneath->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(beneath->hasFocus());

        presenter.setCurrent(AppAlert::clipLoadFailed());
        QAbstractButton *dismiss = layer->card()->dismissButton();
        EXPECT_TRUE(dismiss->hasFocus()) << "the alert takes the keyboard from the panel";
        // Three rounds of Tab and Backtab never leave the dismiss button: the alert keeps the
        // keyboard to itself.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_TRUE(dismiss->hasFocus()) << "Tab does not reach the panel beneath";
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            EXPECT_TRUE(dismiss->hasFocus()) << "nor does Backtab";
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::NoModifier);
        EXPECT_FALSE(presenter.current().has_value()) << "Space presses the focused button";
        EXPECT_TRUE(beneath->hasFocus()) << "the focus goes back where it was";
        EXPECT_EQ(pressed.count(), 0);
        ASSERT_TRUE(layerGone());

        presenter.setCurrent(AppAlert::notAVideo());
        // The dismiss pointer comes from the first alert's card. Its having focus again shows that
        // the same card is reused for the next alert.
        ASSERT_TRUE(dismiss->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), answer);
        EXPECT_FALSE(presenter.current().has_value());
        EXPECT_TRUE(beneath->hasFocus());
        EXPECT_EQ(pressed.count(), 0) << "the key never reaches the panel";
        ASSERT_TRUE(layerGone());
        // Once the layer is hidden, Tab must move focus somewhere other than the old dismiss
        // button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_FALSE(dismiss->hasFocus()) << "a gone alert is no Tab stop";
    }
}

TEST_F(AlertLayerTest, ANewAlertReplacesTheCardInPlace)
{
    presenter.setCurrent(AppAlert::clipPrepareFailed());
    // Fully in first, so the next alert replaces a card that is on screen.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(layer->card()->graphicsEffect());
        return opacity && opacity->opacity() == 1.0;
    }));
    presenter.setCurrent(AppAlert::notAVideo());
    // Replacing the alert keeps a single card in the layer rather than stacking a second one.
    EXPECT_EQ(layer->findChildren<AppAlertCard *>().size(), 1);
    EXPECT_EQ(layer->card()->title(), AppAlert::notAVideo().title);
    EXPECT_EQ(layer->card()->message(), AppAlert::notAVideo().message);
    EXPECT_EQ(layer->card()->dismissButton()->text(), QStringLiteral("OK"));

    click(inRoot(layer->card()->dismissButton(), QPoint(5, 5)));
    EXPECT_FALSE(presenter.current().has_value());
    EXPECT_TRUE(layerGone());
}

TEST_F(AlertLayerTest, TheCardIsThreeHundredPointsWideWhenThereIsRoom)
{
    AppAlert shortAlert{QUuid::createUuid(), QStringLiteral("Short"), QStringLiteral("Brief."), QStringLiteral("OK")};
    AppAlert longAlert{QUuid::createUuid(), QStringLiteral("A title long enough to need a second line of its own"),
                       QStringLiteral("A message that goes on and on, long enough to wrap over several lines inside "
                                      "the card rather than widening it past its width."),
                       QStringLiteral("Dismiss")};
    const struct
    {
        int areaWidth;
        int cardWidth;
    } widths[] = {{1000, 300}, {600, 300}, {320, 272}};
    for (const auto &w : widths) {
        root.resize(w.areaWidth, 500);
        presenter.setCurrent(shortAlert);
        const QRect shortCard = layer->card()->geometry();
        presenter.setCurrent(longAlert);
        const QRect longCard = layer->card()->geometry();
        EXPECT_EQ(shortCard.width(), w.cardWidth) << w.areaWidth;
        EXPECT_EQ(longCard.width(), w.cardWidth) << w.areaWidth;
        EXPECT_GT(longCard.height(), shortCard.height()) << w.areaWidth;
        // Left margin equals right margin. For example, at 1000 wide the card sits at 350, and
        // 1000 − 350 − 300 = 350.
        EXPECT_EQ(longCard.left(), w.areaWidth - longCard.left() - longCard.width()) << "centred";
        // The card is as tall as its wrapped text needs at that width: no line is cut off.
        for (const QLabel *text : layer->card()->findChildren<QLabel *>()) {
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << w.areaWidth;
            EXPECT_LE(text->mapTo(layer->card(), QPoint(0, text->height())).y(), longCard.height()) << w.areaWidth;
        }
    }
}

TEST(UpdateBannerViewTest, ActionsAndTheOneLineVersion)
{
    int updates = 0;
    int dismissals = 0;
    // The two callbacks only count their calls, so each click can be checked as exactly one
    // action.
    UpdateBannerView banner(QStringLiteral("2.4.0"), [&] { ++updates; }, [&] { ++dismissals; });
    banner.resize(400, banner.sizeHint().height());
    banner.show();
    EXPECT_EQ(banner.detailText(), QStringLiteral("Version 2.4.0 is ready to install"));
    QTest::mouseClick(banner.updateButton(), Qt::LeftButton);
    EXPECT_EQ(updates, 1);
    ASSERT_NE(banner.dismissButton(), nullptr);
    EXPECT_EQ(banner.dismissButton()->toolTip(), QStringLiteral("Dismiss"));
    QTest::mouseClick(banner.dismissButton(), Qt::LeftButton);
    EXPECT_EQ(dismissals, 1);

    // Without a dismiss callback the banner has no dismiss button at all.
    UpdateBannerView undismissable(QStringLiteral("2.4.0"), [] {});
    EXPECT_EQ(undismissable.dismissButton(), nullptr);

    // The feed's text is shown as it stands, on one line, and never widens the panel.
    const QString version = QStringLiteral("<b>9</b>\n") + QString(200, QLatin1Char('9'));
    UpdateBannerView long_(version, [] {}, [] {});
    // The tags stay literal text, and the newline becomes a space.
    EXPECT_TRUE(long_.detailText().contains(QStringLiteral("<b>9</b> 999")));
    // The minimum width stays under 250 despite 200 digits, and the height stays under 60, which
    // keeps the detail on one line.
    EXPECT_LT(long_.minimumSizeHint().width(), 250);
    EXPECT_LT(long_.sizeHint().height(), 60);
}

} // namespace
