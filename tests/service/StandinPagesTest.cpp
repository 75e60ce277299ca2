// The stand-in's sign-in and pricing pages, run in the real web engine: a click signs in with a
// cookie the page's own script cannot read, and each page posts its bridge message.
#include "support/AwaitTask.h"
#include "support/PageScript.h"
#include "support/StandinService.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <gtest/gtest.h>

#include <optional>

using lumvar::test::StandinService;
using lumvar::test::waitUntil;

namespace {

// Stands in for the panel's bridge object: records what the page posts.
const char *const bridgeRecorder = "window.posted = [];"
                                   "window.webkit = { messageHandlers: { authBridge: {"
                                   "  postMessage: function (m) { window.posted.push(m); } } } };";

QString evaluate(QWebEnginePage &page, const QString &script)
{
    const std::optional<QVariant> result = lumvar::test::runOnPage(page, script);
    EXPECT_TRUE(result);
    return result.value_or(QVariant()).toString();
}

bool load(QWebEnginePage &page, const QUrl &url)
{
    std::optional<bool> loaded;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&](bool ok) { loaded = ok; },
                     Qt::SingleShotConnection);
    page.load(url);
    return waitUntil([&] { return loaded.has_value(); }, std::chrono::seconds(30)) && *loaded;
}

TEST(StandinPagesTest, PagesSignInWithHiddenCookieAndPostBridgeMessages)
{
    StandinService service;
    QWebEngineProfile profile; // off the record: nothing of the test stays on disk
    QWebEnginePage page(&profile);
    QWebEngineScript recorder;
    recorder.setInjectionPoint(QWebEngineScript::DocumentCreation);
    recorder.setWorldId(QWebEngineScript::MainWorld);
    recorder.setSourceCode(QString::fromLatin1(bridgeRecorder));
    page.scripts().insert(recorder);

    ASSERT_TRUE(load(page, service.baseUrl().resolved(QUrl(QStringLiteral("/ext/login")))));
    evaluate(page, QStringLiteral("document.getElementById('signin').click()"));
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(page, QStringLiteral("JSON.stringify(window.posted)"))
               == QStringLiteral(R"([{"type":"loginCompleted","version":1}])");
    })) << evaluate(page, QStringLiteral("document.getElementById('status').textContent")).toStdString();
    EXPECT_EQ(evaluate(page, QStringLiteral("document.cookie")), QString()) << "the session cookie is HttpOnly";

    ASSERT_TRUE(load(page, service.baseUrl().resolved(QUrl(QStringLiteral("/ext/pricing?auto=1")))));
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(page, QStringLiteral("window.posted.length === 1 && window.posted[0].type === "
                                             "'purchaseCompleted' && window.posted[0].version === 1 && "
                                             "typeof window.posted[0].sessionId === 'string'"))
               == QStringLiteral("true");
    }));
}

} // namespace
