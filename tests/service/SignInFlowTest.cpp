// Signing in through the service's own page in the real web engine, up to the signed-in state:
// the page's cookie reaches the session check through the shared web profile alone.
#include "service/APIClient.h"
#include "service/AnalyticsClient.h"
#include "service/AuthManager.h"
#include "service/JobHistoryManager.h"
#include "service/UserManager.h"
#include "web/WebCookieMirror.h"
#include "web/WebProfile.h"

#include "support/AwaitTask.h"
#include "support/RecordingAnalyticsBackend.h"
#include "support/StandinService.h"

#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace lumvar;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Stands in for the panel's bridge: the page's message comes back as a console line.
const char *const bridgeToConsole = "window.webkit = { messageHandlers: { authBridge: {"
                                    "  postMessage: function (m) { console.log('authBridge ' + JSON.stringify(m)); }"
                                    "} } };";

class BridgePage : public QWebEnginePage
{
public:
    BridgePage(QWebEngineProfile *profile, std::function<void(const QString &)> onMessage)
        : QWebEnginePage(profile)
        , m_onMessage(std::move(onMessage))
    {
        QWebEngineScript bridge;
        bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
        bridge.setWorldId(QWebEngineScript::MainWorld);
        bridge.setSourceCode(QString::fromLatin1(bridgeToConsole));
        scripts().insert(bridge);
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override
    {
        const QString prefix = u"authBridge "_s;
        if (message.startsWith(prefix))
            m_onMessage(message.mid(prefix.size()));
    }

private:
    std::function<void(const QString &)> m_onMessage;
};

bool load(QWebEnginePage &page, const QUrl &url)
{
    std::optional<bool> loaded;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&](bool ok) { loaded = ok; },
                     Qt::SingleShotConnection);
    page.load(url);
    return test::waitUntil([&] { return loaded.has_value(); }, 60s) && *loaded;
}

TEST(SignInFlowTest, ServiceSignInPageLeadsToTheSignedInState)
{
    test::StandinService service;
    QTemporaryDir storage;
    ASSERT_TRUE(storage.isValid());
    WebProfile profile(u"SignInFlow"_s, storage.path());
    APIClient client(service.baseUrl(), profile.cookies(), profile.profile());
    UserManager users(client);
    JobHistoryManager history(client);
    test::RecordingAnalyticsBackend backend;
    AnalyticsClient analytics(backend, {u"token"_s, u"1.0.0"_s, u"12.0.0"_s});
    WebCookieMirror &mirror = profile.cookies();
    AuthManager::SessionCookieWait wait = [&mirror](QString host, std::chrono::milliseconds timeout) {
        return mirror.waitForCookie(std::move(host), timeout);
    };
    AuthManager auth(client, users, history, analytics, std::move(wait));

    // Nobody is signed in yet: the gate is shown.
    test::awaitTask(auth.restoreSession());
    ASSERT_EQ(auth.state(), AuthState::signedOut());
    auth.setState(AuthState::waitingForLogin());

    // Like the gate: the check starts the moment the page reports completion, which is when the
    // engine may not yet have reported the page's new cookie.
    std::optional<QCoro::Task<bool>> check;
    QString posted;
    {
        BridgePage page(profile.profile(), [&](const QString &message) {
            posted = message;
            if (!check)
                check.emplace(auth.checkSession(true));
        });
        ASSERT_TRUE(load(page, service.baseUrl().resolved(QUrl(u"/ext/login"_s))));
        page.runJavaScript(u"document.getElementById('signin').click()"_s);
        ASSERT_TRUE(test::waitUntil([&] { return check.has_value(); }, 30s));
        EXPECT_EQ(posted, uR"({"type":"loginCompleted","version":1})"_s);

        EXPECT_TRUE(test::awaitTask(std::move(*check)));
    }

    EXPECT_EQ(auth.state(), AuthState::signedIn());
    ASSERT_TRUE(users.currentUser());
    EXPECT_EQ(users.currentUser()->email, u"editor@example.com"_s);
    EXPECT_TRUE(users.credits().has_value());
    EXPECT_EQ(backend.trackedNames(), (std::vector<QString>{u"Extension Opened"_s, u"Login Succeeded"_s}));

    // Signing out removes the page's cookie from the shared store: the next check finds no session.
    test::awaitTask(auth.signOut());
    EXPECT_EQ(auth.state(), AuthState::signedOut());
    EXPECT_FALSE(test::awaitTask(auth.checkSession(false)));
    EXPECT_EQ(auth.state(), AuthState::signedOut());
}

} // namespace
