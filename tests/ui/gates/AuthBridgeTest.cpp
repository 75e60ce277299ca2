// The sign-in bridge in the real web engine against the stand-in service's pages: which posts are
// believed (message shapes, sender, frame) and which page acts on which message.
#include "ui/gates/AuthBridgeEndpoint.h"
#include "ui/gates/LoginWebView.h"

#include "support/AwaitTask.h"
#include "support/PageScript.h"
#include "support/RecordingServer.h"
#include "support/StandinService.h"

#include <QCoreApplication>
#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace lumvar;
using namespace std::chrono_literals;

namespace {

// One callback call as the test saw it: `type` names which callback ran and `sessionId` is set
// only by the purchase callback. The defaulted `==` lets `EXPECT_EQ` compare whole vectors of
// them.
struct Received
{
    QString type;
    std::optional<QString> sessionId;
    bool operator==(const Received &) const = default;
};

// Prints a record as, for example, `purchase(cs_123)` or `login(-)`, where `-` marks an absent id,
// so gtest failure messages show readable vectors.
std::ostream &operator<<(std::ostream &out, const Received &received)
{
    return out << received.type.toStdString() << "(" << received.sessionId.value_or(QStringLiteral("-")).toStdString()
               << ")";
}

const Received login{QStringLiteral("login"), std::nullopt};

// The default of no id is what a purchase message yields when its `sessionId` is missing or not a
// string, as the `sessionId: 42` case shows.
Received purchase(std::optional<QString> sessionId = std::nullopt)
{
    return {QStringLiteral("purchase"), std::move(sessionId)};
}

// One embedded page with the callbacks it was given recording what reaches them.
class Bridge
{
public:
    // Wires only the callbacks the flags ask for, so a page built without one can be checked to
    // drop that message. The lambdas capture `this`, so a `Bridge` must stay where it was built.
    Bridge(QWebEngineProfile &profile, const QUrl &url, const QUrl &base, bool takesLogin = true,
           bool takesPurchase = true)
    {
        LoginWebView::Callbacks callbacks;
        if (takesLogin)
            callbacks.onLoginCompleted = [this] { received.push_back(login); };
        if (takesPurchase)
            callbacks.onPurchaseCompleted = [this](std::optional<QString> id) { received.push_back(purchase(id)); };
        view = std::make_unique<LoginWebView>(url, &profile, base, std::move(callbacks));
        // Counts every finished load and keeps whether the latest one succeeded. Using the view as
        // context ends the connection together with the view.
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, view.get(), [this](bool ok) {
            ++loads;
            m_loaded = ok;
        });
        view->resize(480, 640);
        view->show();
        // The wait's result is not checked here: if no load finishes, `loaded()` stays false, and
        // every test asserts it.
        test::waitUntil([&] { return loads > 0; }, 60s);
        // `posted` fires for every message that reaches the native side, believed or not; the
        // rejected cases rely on this, since `post` waits for it even when nothing is expected.
        endpoint = view->findChild<AuthBridgeEndpoint *>();
        QObject::connect(endpoint, &AuthBridgeEndpoint::posted, endpoint, [this] { ++arrived; });
    }

    [[nodiscard]] bool loaded() const { return m_loaded; }

    // Any script that fails to run counts as a test failure, not only a mismatch in what was
    // received.
    void run(const QString &script)
    {
        EXPECT_TRUE(test::runOnPage(*view->page(), script));
    }

    /// Posts `body` (a script expression) through the page's bridge and returns what reached the
    /// callbacks for it, once the post has arrived on our side.
    std::vector<Received> post(const QString &body)
    {
        // Clearing the record and taking the arrival count first makes each call return only what
        // this one post caused.
        received.clear();
        const int before = arrived;
        // `body` is pasted in as a script expression, so strings inside it need their own quotes,
        // e.g. `{type: 'loginCompleted', version: 1}`.
        run(QStringLiteral("window.webkit.messageHandlers.authBridge.postMessage(%1)").arg(body));
        EXPECT_TRUE(test::waitUntil([&] { return arrived > before; })) << body.toStdString();
        // Delivers events still queued after the arrival, so any callback that runs through a
        // queued event lands in `received` before it is returned.
        QCoreApplication::sendPostedEvents();
        return received;
    }

    std::unique_ptr<LoginWebView> view;
    AuthBridgeEndpoint *endpoint = nullptr;
    std::vector<Received> received;
    // Number of `posted` signals seen so far; `post` compares it against its snapshot.
    int arrived = 0;
    // Number of finished loads; the new-window test compares it before and after an action.
    int loads = 0;

private:
    bool m_loaded = false;
};

class AuthBridgeTest : public ::testing::Test
{
protected:
    // Keeps the service's scheme and port but swaps host and path. For example,
    // `page("/ext/login", "localhost")` serves the same server under another host name, which the
    // origin cases use.
    QUrl page(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        QUrl url = service.baseUrl();
        url.setHost(host);
        url.setPath(path);
        return url;
    }

    test::StandinService service;
    QWebEngineProfile profile; // off the record: nothing stays on disk
};

// Accepted here are a version of `1`, `1.0`, `1.9` or `true`. Rejected are `2`, `0.5`, a string,
// `NaN`, `null` or a missing version. Also rejected are non-object bodies, arrays, and a type that
// is missing, not a string, differently cased or unknown.
TEST_F(AuthBridgeTest, BelievesOnlyWellFormedMessagesOfVersionOne)
{
    Bridge bridge(profile, page(QStringLiteral("/ext/login")), service.baseUrl());
    ASSERT_TRUE(bridge.loaded());

    struct Case
    {
        const char *body;
        std::vector<Received> expected;
    };
    // Each case pairs a posted body with exactly the callback records it should produce, in order;
    // an empty list means the message is dropped.
    const Case cases[] = {
        {"{type: 'loginCompleted', version: 1}", {login}},
        {"{type: 'loginCompleted', version: 1.0, extra: {nested: [1, 2]}}", {login}},
        {"{type: 'loginCompleted', version: 1.9}", {login}}, // the fraction is dropped
        {"{type: 'loginCompleted', version: true}", {login}}, // a boolean counts as 1
        {"{type: 'loginCompleted', version: 2}", {}},
        {"{type: 'loginCompleted', version: 0.5}", {}},
        {"{type: 'loginCompleted', version: '1'}", {}},
        {"{type: 'loginCompleted', version: NaN}", {}},
        {"{type: 'loginCompleted', version: null}", {}},
        {"{type: 'loginCompleted'}", {}},
        {"'loginCompleted'", {}},
        {"[{type: 'loginCompleted', version: 1}]", {}},
        {"null", {}},
        {"{version: 1}", {}},
        {"{type: 7, version: 1}", {}},
        {"{type: 'LoginCompleted', version: 1}", {}},
        {"{type: 'logout', version: 1}", {}},
        {"{type: 'purchaseCompleted', version: 1, sessionId: 'cs_123'}", {purchase(QStringLiteral("cs_123"))}},
        {"{type: 'purchaseCompleted', version: 1}", {purchase()}},
        {"{type: 'purchaseCompleted', version: 1, sessionId: 42}", {purchase()}},
        {"{type: 'purchaseCompleted', version: 3, sessionId: 'cs_123'}", {}},
    };
    // Every case posts on the same page; because `post` clears the record, one case's result
    // cannot leak into the next.
    for (const Case &c : cases)
        EXPECT_EQ(bridge.post(QString::fromLatin1(c.body)), c.expected) << c.body;
}

// The sign-in page gets only the login callback and the pricing page only the purchase one; each
// is fed both messages and should act on just its own.
TEST_F(AuthBridgeTest, EachPageActsOnlyOnItsOwnMessage)
{
    Bridge signIn(profile, page(QStringLiteral("/ext/login")), service.baseUrl(), true, false);
    Bridge pricing(profile, page(QStringLiteral("/ext/pricing")), service.baseUrl(), false, true);
    ASSERT_TRUE(signIn.loaded());
    ASSERT_TRUE(pricing.loaded());

    EXPECT_EQ(signIn.post(QStringLiteral("{type: 'purchaseCompleted', version: 1, sessionId: 'x'}")),
              std::vector<Received>{});
    EXPECT_EQ(signIn.post(QStringLiteral("{type: 'loginCompleted', version: 1}")), std::vector<Received>{login});
    EXPECT_EQ(pricing.post(QStringLiteral("{type: 'loginCompleted', version: 1}")), std::vector<Received>{});
    EXPECT_EQ(pricing.post(QStringLiteral("{type: 'purchaseCompleted', version: 1, sessionId: 'x'}")),
              std::vector<Received>{purchase(QStringLiteral("x"))});
}

// The page's origin must match the base URL in scheme, host and port. Host case does not matter,
// and the base's trailing path is ignored, as the `LocalHost:%1/` case shows.
TEST_F(AuthBridgeTest, BelievesOnlyPagesOfTheServiceItself)
{
    const int port = service.baseUrl().port();
    struct Case
    {
        const char *what;
        QString host; // the page's host
        QString base;
        bool believed;
    };
    const Case cases[] = {
        {"the service", QStringLiteral("127.0.0.1"), QStringLiteral("http://127.0.0.1:%1").arg(port), true},
        {"host in another case", QStringLiteral("localhost"), QStringLiteral("http://LocalHost:%1/").arg(port), true},
        {"another host", QStringLiteral("localhost"), QStringLiteral("http://127.0.0.1:%1").arg(port), false},
        {"another port", QStringLiteral("127.0.0.1"), QStringLiteral("http://127.0.0.1:%1").arg(port + 1), false},
        {"another scheme", QStringLiteral("127.0.0.1"), QStringLiteral("https://127.0.0.1:%1").arg(port), false},
    };
    for (const Case &c : cases) {
        // The page always comes from the same server; only the host it is addressed by and the
        // base it is judged against vary.
        Bridge bridge(profile, page(QStringLiteral("/ext/login"), c.host), QUrl(c.base));
        ASSERT_TRUE(bridge.loaded()) << c.what;
        const std::vector<Received> expected = c.believed ? std::vector<Received>{login} : std::vector<Received>{};
        EXPECT_EQ(bridge.post(QStringLiteral("{type: 'loginCompleted', version: 1}")), expected) << c.what;
    }
}

TEST_F(AuthBridgeTest, IgnoresPostsFromEmbeddedFrames)
{
    // A frame of another site inside the service's page tries every way to reach the panel: the
    // page's handler (not defined in frames) and the engine's channel transport directly.
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // Qt's channel library is read from its resource and inlined into the frame, so the frame can
    // drive the engine's transport directly.
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    const std::string frame = "<!doctype html><script>" + library.readAll().toStdString() + R"js(
      function report(what) { window.parent.postMessage('frame:' + what, '*'); }
      var message = {type: 'loginCompleted', version: 1};
      try { window.webkit.messageHandlers.authBridge.postMessage(message); } catch (e) {}
      if (typeof qt !== 'undefined' && qt.webChannelTransport) {
        new QWebChannel(qt.webChannelTransport, function (channel) {
          channel.objects.authBridge.postMessage(message);
          setTimeout(function () { report('posted'); }, 200);
        });
        setTimeout(function () { report('timeout'); }, 3000);
      } else {
        report('no transport');
      }
    )js" + "</script>";
    // A second server gives the frame another origin than the service's page.
    test::RecordingServer foreign;
    foreign.on("GET", "/frame", test::RecordingServer::Reply(200, frame, "text/html"));

    Bridge bridge(profile, page(QStringLiteral("/ext/login")), service.baseUrl());
    ASSERT_TRUE(bridge.loaded());
    // When the frame has tried, the page itself posts a purchase that marks the end.
    bridge.run(QStringLiteral(R"js(
      window.addEventListener('message', function (event) {
        if (typeof event.data !== 'string' || event.data.indexOf('frame:') !== 0) return;
        window.frameOutcome = event.data;
        window.webkit.messageHandlers.authBridge.postMessage({type: 'purchaseCompleted', version: 1, sessionId: 'end'});
      });
      var frame = document.createElement('iframe');
      frame.src = '%1';
      document.body.appendChild(frame);
    )js")
                   .arg(foreign.url(QStringLiteral("/frame")).toString()));

    // The page posts the purchase only after the frame has reported. So when the purchase arrives,
    // the frame's attempts are over, and anything they got through would already be recorded.
    ASSERT_TRUE(test::waitUntil([&] { return !bridge.received.empty(); }, 15s));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(bridge.received, std::vector<Received>{purchase(QStringLiteral("end"))});
    // Reading `frameOutcome` shows the frame really ran; otherwise an empty result could just mean
    // the frame never loaded.
    const auto outcome = test::runOnPage(*bridge.view->page(), QStringLiteral("window.frameOutcome"));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->toString().startsWith(QStringLiteral("frame:"))) << "the frame ran its attempts";
}

TEST_F(AuthBridgeTest, NewWindowsOpenInTheSameView)
{
    Bridge bridge(profile, page(QStringLiteral("/ext/login")), service.baseUrl());
    ASSERT_TRUE(bridge.loaded());
    QWebEnginePage *shown = bridge.view->page();

    // Both the query and a load count above the one taken before the action must hold, so an
    // earlier finished load cannot satisfy the wait.
    auto loadedWith = [&](const QString &query, int loadsBefore) {
        return test::waitUntil([&] { return shown->url().query() == query && bridge.loads > loadsBefore; }, 30s);
    };
    int loads = bridge.loads;
    bridge.run(QStringLiteral("window.open('/ext/pricing?from=script', '_blank')"));
    EXPECT_TRUE(loadedWith(QStringLiteral("from=script"), loads)) << shown->url().toString().toStdString();

    loads = bridge.loads;
    bridge.run(QStringLiteral("var link = document.createElement('a'); link.href = '/ext/login?from=link';"
                              "link.target = '_blank'; document.body.appendChild(link); link.click();"));
    EXPECT_TRUE(loadedWith(QStringLiteral("from=link"), loads)) << shown->url().toString().toStdString();
    // The same page object is still shown, so no second page was opened for the new window.
    EXPECT_EQ(bridge.view->page(), shown);

    // The page loaded that way is still the service's and still reaches the panel.
    EXPECT_EQ(bridge.post(QStringLiteral("{type: 'loginCompleted', version: 1}")), std::vector<Received>{login});
}

} // namespace
