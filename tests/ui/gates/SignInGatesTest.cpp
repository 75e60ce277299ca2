// The sign-in and purchase gates in the real web engine against the stand-in service: the pages'
// own buttons drive them, and the session check goes through the shared web profile alone.
#include "ui/gates/AuthBridgeEndpoint.h"
#include "ui/gates/GateBusyOverlay.h"
#include "ui/gates/LoginGateView.h"
#include "ui/gates/LoginWebView.h"
#include "ui/gates/PurchaseGateView.h"

#include "service/APIClient.h"
#include "service/AnalyticsClient.h"
#include "service/AuthManager.h"
#include "service/JobHistoryManager.h"
#include "service/UserManager.h"
#include "web/WebCookieMirror.h"
#include "web/WebProfile.h"

#include "support/AwaitTask.h"
#include "support/PageScript.h"
#include "support/RecordingAnalyticsBackend.h"
#include "support/StandinService.h"

#include <QAbstractButton>
#include <QLabel>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace lumvar;
using namespace std::chrono_literals;

namespace {

// The page posts each message twice in a row, as an impatient page might.
const char *const doublePosting = "var postOnce = postToPanel;"
                                  "postToPanel = function (message) { postOnce(message); postOnce(message); };";

bool pageLoaded(LoginWebView *view)
{
    // The first document is the empty one a new page starts with; the service's page comes next.
    const auto loaded = test::runOnPage(
        *view->page(), QStringLiteral("document.readyState === 'complete' && location.pathname.startsWith('/ext/')"));
    return loaded && loaded->toBool();
}

void run(LoginWebView *view, const char *script)
{
    EXPECT_TRUE(test::runOnPage(*view->page(), QString::fromLatin1(script)));
}

class SignInGatesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(storage.isValid()); }

    size_t requestsTo(const QString &path) const
    {
        size_t count = 0;
        for (const test::StandinRequest &request : service.requests())
            count += request.path == path;
        return count;
    }

    test::StandinService service;
    QTemporaryDir storage;
    WebProfile profile{QStringLiteral("SignInGates"), storage.path()};
    APIClient client{service.baseUrl(), profile.cookies(), profile.profile()};
    UserManager users{client};
    JobHistoryManager history{client};
    test::RecordingAnalyticsBackend backend;
    AnalyticsClient analytics{backend, {QStringLiteral("token"), QStringLiteral("1.0.0"), QStringLiteral("12.0.0")}};
    WebCookieMirror &mirror = profile.cookies();
    AuthManager auth{client, users, history, analytics,
                     [this](QString host, std::chrono::milliseconds timeout) {
                         return mirror.waitForCookie(std::move(host), timeout);
                     }};
};

TEST_F(SignInGatesTest, SigningInOnThePageStartsOneSessionCheck)
{
    auto gate = std::make_unique<LoginGateView>(auth, client);
    gate->resize(420, 640);
    gate->show();
    EXPECT_EQ(auth.state(), AuthState::waitingForLogin()) << "showing the gate says so";
    ASSERT_TRUE(test::waitUntil([&] { return pageLoaded(gate->webView()); }, 60s));
    EXPECT_EQ(gate->webView()->page()->url().path(), QStringLiteral("/ext/login"));

    QSignalSpy posted(gate->webView()->findChild<AuthBridgeEndpoint *>(), &AuthBridgeEndpoint::posted);
    run(gate->webView(), doublePosting);
    run(gate->webView(), "document.getElementById('signin').click()");
    ASSERT_TRUE(test::waitUntil([&] { return gate->isCompletingLogin(); }, 30s));
    auto *overlay = gate->findChild<GateBusyOverlay *>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->label(), QStringLiteral("Signing in…"));

    // The panel replaces the gate once the check is under way; the check carries on without it.
    ASSERT_TRUE(test::waitUntil([&] { return auth.state() == AuthState::checking(); }, 10s));
    ASSERT_TRUE(test::waitUntil([&] { return posted.count() == 2; }, 30s));
    QCoreApplication::sendPostedEvents();
    gate.reset();
    ASSERT_TRUE(test::waitUntil([&] { return auth.state() == AuthState::signedIn(); }, 30s));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/auth/get-session")), 1u);
    ASSERT_TRUE(users.currentUser().has_value());
    EXPECT_EQ(users.currentUser()->email, QStringLiteral("editor@example.com"));
    // The check ends with the balance; on a loaded machine it may still be on its way here.
    ASSERT_TRUE(test::waitUntil([&] { return users.credits().has_value() && !users.isLoadingCredits(); }, 30s));
    const std::vector<QString> events = backend.trackedNames();
    EXPECT_EQ(std::count(events.begin(), events.end(), QStringLiteral("Login Succeeded")), 1);
}

TEST_F(SignInGatesTest, TheGateClearsItsBusyStateAfterAFailedCheck)
{
    LoginGateView gate(auth, client);
    gate.resize(420, 640);
    gate.show();
    ASSERT_TRUE(test::waitUntil([&] { return pageLoaded(gate.webView()); }, 60s));

    test::StandinFault slow;
    slow.route = QStringLiteral("/api/auth/get-session");
    // Long enough that both reports are in well before the check ends, on any machine.
    slow.delayMs = 5000;
    service.setFault(slow);

    // A completion without a session, reported twice: the gate stays busy for as long as the one
    // check runs, then finds no session and can be used again.
    QSignalSpy posted(gate.webView()->findChild<AuthBridgeEndpoint *>(), &AuthBridgeEndpoint::posted);
    run(gate.webView(), doublePosting);
    run(gate.webView(), "postToPanel({type: 'loginCompleted', version: 1})");
    ASSERT_TRUE(test::waitUntil([&] { return gate.isCompletingLogin(); }, 10s));
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo(QStringLiteral("/api/auth/get-session")) > 0; }, 10s));
    ASSERT_TRUE(test::waitUntil([&] { return posted.count() == 2; }, 30s));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(gate.isCompletingLogin()) << "the second report must not end the wait early";
    ASSERT_TRUE(test::waitUntil([&] { return !gate.isCompletingLogin(); }, 30s));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/auth/get-session")), 1u);
    EXPECT_EQ(auth.state(), AuthState::signedOut());
    EXPECT_FALSE(gate.findChild<GateBusyOverlay *>()->isVisible());
}

TEST_F(SignInGatesTest, TheFailureThatBroughtTheGateUpStaysInView)
{
    const QString failure = QStringLiteral("Couldn't reach the service. <b>Try again</b>");
    auth.setState(AuthState::failed(failure));
    LoginGateView gate(auth, client);
    gate.resize(420, 640);
    gate.show();
    EXPECT_EQ(auth.state(), AuthState::waitingForLogin());
    EXPECT_EQ(gate.shownFailure(), failure);
    const auto labels = gate.findChildren<QLabel *>();
    const auto line = std::find_if(labels.begin(), labels.end(), [&](QLabel *label) { return label->text() == failure; });
    ASSERT_NE(line, labels.end());
    EXPECT_EQ((*line)->textFormat(), Qt::PlainText);
    EXPECT_EQ((*line)->y(), 0);
    EXPECT_EQ((*line)->width(), gate.width());

    // Trying again takes the old failure away.
    gate.completeLogin();
    EXPECT_EQ(gate.shownFailure(), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !gate.isCompletingLogin(); }, 30s));
}

TEST_F(SignInGatesTest, PurchaseGateReportsOnePurchaseAndStaysBusy)
{
    const test::StandinCookie session = service.createSession(QStringLiteral("editor@example.com"), 10);
    profile.profile()->cookieStore()->setCookie(service.storeCookie(session));
    ASSERT_TRUE(test::awaitTask(mirror.waitForCookie(service.baseUrl().host(), 5s)));

    PurchaseGateView gate(client);
    QSignalSpy completed(&gate, &PurchaseGateView::purchaseCompleted);
    QSignalSpy closed(&gate, &PurchaseGateView::closeRequested);
    gate.resize(420, 640);
    gate.show();
    ASSERT_TRUE(test::waitUntil([&] { return pageLoaded(gate.webView()); }, 60s));
    EXPECT_EQ(gate.webView()->page()->url().path(), QStringLiteral("/ext/pricing"));

    EXPECT_EQ(gate.closeButton()->toolTip(), QStringLiteral("Close"));
    QTest::mouseClick(gate.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);

    auto *endpoint = gate.webView()->findChild<AuthBridgeEndpoint *>();
    QSignalSpy posted(endpoint, &AuthBridgeEndpoint::posted);
    run(gate.webView(), doublePosting);
    run(gate.webView(), "document.getElementById('buy').click()");
    ASSERT_TRUE(test::waitUntil([&] { return posted.count() == 2; }, 30s));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(completed.count(), 1);
    EXPECT_TRUE(gate.isCompletingPurchase());
    EXPECT_FALSE(gate.closeButton()->isEnabled());
    EXPECT_EQ(gate.findChild<GateBusyOverlay *>()->label(), QStringLiteral("Updating credits…"));
    EXPECT_TRUE(gate.findChild<GateBusyOverlay *>()->isVisible());

    // The page's purchase went to the account the shared profile is signed in to.
    users.setUser(CurrentUser{QStringLiteral("u"), std::nullopt, QStringLiteral("editor@example.com"), std::nullopt});
    test::awaitTask(users.refreshCredits());
    EXPECT_EQ(users.credits(), 110);
}

} // namespace

// Once the page has been in the window, the window is still drawn the way it was before: painted
// into its own backing store, not composed through OpenGL on every repaint (which, without a GPU,
// costs the panel more than all its previews decoding). Only a real screen shows the difference:
// ctest runs this once more on a virtual X screen.
TEST_F(SignInGatesTest, ThePageLeavesTheWindowDrawnAsBefore)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X screen";
    // The web engine asks for shared contexts, so Qt made one at start-up if this screen has GL.
    // Without GL no page could switch the window to OpenGL, and passing would prove nothing.
    const QOpenGLContext *shared = QOpenGLContext::globalShareContext();
    ASSERT_TRUE(shared && shared->isValid())
        << "this X screen offers no OpenGL, so the test cannot see a page switch the window to it; "
           "it needs GLX with Mesa's software driver (libglx-mesa0, libgl1-mesa-dri)";
    QWidget window;
    window.resize(420, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSurface::SurfaceType before = window.windowHandle()->surfaceType();

    auto *gate = new LoginGateView(auth, client, &window);
    gate->resize(window.size());
    gate->show();
    ASSERT_TRUE(test::waitUntil([&] { return pageLoaded(gate->webView()); }, 60s));
    delete gate;
    window.update();
    QTest::qWait(100);
    EXPECT_EQ(window.windowHandle()->surfaceType(), before);
    EXPECT_EQ(before, QSurface::RasterSurface);
}
