#include "web/WebCookieMirror.h"
#include "web/WebProfile.h"

#include "support/AwaitTask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace lumvar {
namespace {

// Pages on loopback that set cookies the way the service's sign-in page does: a persistent,
// HTTP-only one from the answer's header and a session one from script.
class CookiePageServer
{
public:
    CookiePageServer()
    {
        m_server.Get("/signin", [](const httplib::Request &, httplib::Response &response) {
            response.set_header("Set-Cookie", "session=abc; Path=/; Max-Age=3600; HttpOnly");
            response.set_content(
                "<html><body><script>document.cookie = 'theme=dark; path=/';</script></body></html>",
                "text/html");
        });
        m_server.Get("/echo", [](const httplib::Request &request, httplib::Response &response) {
            response.set_content(request.get_header_value("Cookie"), "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~CookiePageServer()
    {
        m_server.stop();
        m_thread.join();
    }
    CookiePageServer(const CookiePageServer &) = delete;
    CookiePageServer &operator=(const CookiePageServer &) = delete;

    [[nodiscard]] QUrl url(const QString &path) const
    {
        return QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(path));
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

const QString loopback = u"127.0.0.1"_s;
const char *const sharedProfileVariable = "LUMVAR_TEST_COOKIE_PROFILE";

// Loads `url` in a page on `profile` and waits for it; the page goes before the profile.
bool loadPage(QWebEnginePage &page, const QUrl &url)
{
    std::optional<bool> result;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) { result = ok; });
    page.load(url);
    return test::waitUntil([&] { return result.has_value(); }, 60s) && *result;
}

bool loadPage(WebProfile &profile, const QUrl &url)
{
    QWebEnginePage page(profile.profile());
    return loadPage(page, url);
}

// The Cookie header the engine sends to `url`: what the store really holds for it.
QString cookiesSentTo(WebProfile &profile, const QUrl &url)
{
    auto page = std::make_unique<QWebEnginePage>(profile.profile());
    if (!loadPage(*page, url))
        return u"<load failed>"_s;
    std::optional<QString> text;
    page->toPlainText([&](const QString &result) { text = result; });
    test::waitUntil([&] { return text.has_value(); });
    return text.value_or(u"<no text>"_s);
}

std::optional<QNetworkCookie> find(const QList<QNetworkCookie> &cookies, const QByteArray &name)
{
    for (const auto &cookie : cookies) {
        if (cookie.name() == name)
            return cookie;
    }
    return std::nullopt;
}

QList<QByteArray> names(const QList<QNetworkCookie> &cookies)
{
    QList<QByteArray> result;
    for (const auto &cookie : cookies)
        result.append(cookie.name());
    return result;
}

TEST(WebProfileTest, SharedProfileIsOneNamedDiskBackedStore)
{
    // Keep the engine's files inside this run's scratch folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(QDir::temp().filePath(u"xdg-data"_s)));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(QDir::temp().filePath(u"xdg-cache"_s)));

    WebProfile &shared = WebProfile::shared();
    EXPECT_EQ(&shared, &WebProfile::shared());
    QWebEngineProfile *profile = shared.profile();
    EXPECT_EQ(profile->storageName(), u"Lumvar"_s);
    EXPECT_FALSE(profile->isOffTheRecord());
    EXPECT_EQ(profile->persistentCookiesPolicy(), QWebEngineProfile::AllowPersistentCookies);
    EXPECT_TRUE(profile->persistentStoragePath().startsWith(QDir::temp().filePath(u"xdg-data"_s)));
}

TEST(WebCookieMirrorTest, MirrorsCookiesAPageSetsAndDeletesThroughTheStore)
{
    CookiePageServer server;
    QTemporaryDir storage;
    ASSERT_TRUE(storage.isValid());
    WebProfile profile(u"MirrorTest"_s, storage.path());
    WebCookieMirror &mirror = profile.cookies();

    ASSERT_TRUE(loadPage(profile, server.url(u"/signin"_s)));
    // The answer's cookie may be reported after the page has finished loading.
    ASSERT_TRUE(test::awaitTask(mirror.waitForCookie(loopback, 10s)));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto cookies = test::awaitTask(mirror.allCookies());
        return find(cookies, "session") && find(cookies, "theme");
    }));

    const auto before = test::awaitTask(mirror.allCookies());
    const auto session = find(before, "session");
    ASSERT_TRUE(session) << names(before).join(' ').toStdString();
    EXPECT_EQ(session->value(), "abc");
    EXPECT_TRUE(session->isHttpOnly());
    EXPECT_TRUE(cookieDomainMatchesHost(*session, loopback));
    for (const auto &cookie : before)
        EXPECT_FALSE(cookie.name().startsWith("lumvar-load-barrier")) << "the load barrier leaked";

    QElapsedTimer elapsed;
    elapsed.start();
    test::awaitTask(mirror.deleteCookie(*session));
    // Returning at the time-out would mean the store's confirmation was never recognised.
    EXPECT_LT(elapsed.elapsed(), WebCookieMirror::deletionTimeout.count());
    EXPECT_EQ(names(test::awaitTask(mirror.allCookies())), QList<QByteArray>{"theme"});

    // The deletion happened in the store, not only in the mirror.
    EXPECT_EQ(cookiesSentTo(profile, server.url(u"/echo"_s)), u"theme=dark"_s);
}

TEST(WebCookieMirrorTest, KeepsTheStoreOrderAndReplacesAnOverwrittenCookie)
{
    QTemporaryDir storage;
    ASSERT_TRUE(storage.isValid());
    WebProfile profile(u"OrderTest"_s, storage.path());
    WebCookieMirror &mirror = profile.cookies();
    QWebEngineCookieStore *store = profile.profile()->cookieStore();
    const QUrl origin(u"http://api.example.org/"_s);

    store->setCookie(QNetworkCookie("a", "1"), origin);
    store->setCookie(QNetworkCookie("b", "1"), origin);
    ASSERT_TRUE(test::waitUntil([&] { return test::awaitTask(mirror.allCookies()).size() == 2; }));
    EXPECT_EQ(names(test::awaitTask(mirror.allCookies())), (QList<QByteArray>{"a", "b"}));

    store->setCookie(QNetworkCookie("a", "2"), origin);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto a = find(test::awaitTask(mirror.allCookies()), "a");
        return a && a->value() == "2";
    }));
    const auto cookies = test::awaitTask(mirror.allCookies());
    EXPECT_EQ(cookies.size(), 2);

    // Deleting a cookie the store does not hold neither fails nor waits for a report.
    QElapsedTimer elapsed;
    elapsed.start();
    test::awaitTask(mirror.deleteCookie(QNetworkCookie("absent", "1")));
    EXPECT_LT(elapsed.elapsed(), WebCookieMirror::deletionTimeout.count());
    EXPECT_FALSE(test::awaitTask(mirror.waitForCookie(u"other.example"_s, 200ms)));
}

// Runs only as the child process of the test below: signs in on a persistent profile at the
// path it is given and exits, as an earlier run of the panel would.
TEST(WebCookieMirrorTest, EarlierRunSignsIn)
{
    const QString path = qEnvironmentVariable(sharedProfileVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "only run by StartupReadsCookiesOfAnEarlierRun";
    CookiePageServer server;
    auto profile = std::make_unique<WebProfile>(u"Persisted"_s, path);
    ASSERT_TRUE(loadPage(*profile, server.url(u"/signin"_s)));
    ASSERT_TRUE(test::awaitTask(profile->cookies().waitForCookie(loopback, 10s)));
    ASSERT_TRUE(test::waitUntil(
        [&] { return find(test::awaitTask(profile->cookies().allCookies()), "session").has_value(); }));
    // Closing the profile writes its cookies out.
    profile.reset();
}

// The engine we build on keeps an earlier run's cookies and sends them, but its store never
// reports them; the profile reads them from the store's file instead.
TEST(WebCookieMirrorTest, StartupReadsCookiesOfAnEarlierRun)
{
    QTemporaryDir storage;
    ASSERT_TRUE(storage.isValid());

    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(sharedProfileVariable), storage.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=WebCookieMirrorTest.EarlierRunSignsIn"_s});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0);

    CookiePageServer server;
    WebProfile profile(u"Persisted"_s, storage.path());
    WebCookieMirror &mirror = profile.cookies();
    // Asked at once: the first read must wait for the stored cookies rather than answer empty.
    const auto cookies = test::awaitTask(mirror.allCookies());
    const auto session = find(cookies, "session");
    ASSERT_TRUE(session) << names(cookies).join(' ').toStdString();
    EXPECT_EQ(session->value(), "abc");
    EXPECT_TRUE(session->isHttpOnly());
    EXPECT_TRUE(cookieDomainMatchesHost(*session, loopback));
    // A cookie without an expiry ends with the run that set it.
    EXPECT_FALSE(find(cookies, "theme"));
    EXPECT_TRUE(test::awaitTask(mirror.waitForCookie(loopback, 0ms)));

    // Signing out removes the kept cookie from the engine's store too, not only from the mirror,
    // and the engine confirms it although it never reported the cookie.
    QElapsedTimer elapsed;
    elapsed.start();
    test::awaitTask(mirror.deleteCookie(*session));
    EXPECT_LT(elapsed.elapsed(), WebCookieMirror::deletionTimeout.count());
    EXPECT_FALSE(find(test::awaitTask(mirror.allCookies()), "session"));
    EXPECT_EQ(cookiesSentTo(profile, server.url(u"/echo"_s)), QString());
}

} // namespace
} // namespace lumvar
