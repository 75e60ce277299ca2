// The session check, restore and sign-out against the stand-in service over loopback.
#include "service/APIClient.h"
#include "service/AnalyticsClient.h"
#include "service/AuthManager.h"
#include "service/JobHistoryManager.h"
#include "service/TransportError.h"
#include "service/UserManager.h"

#include "log/LogCapture.h"
#include "support/AwaitTask.h"
#include "support/FakeCookieSource.h"
#include "support/RecordingAnalyticsBackend.h"
#include "support/StandinService.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace lumvar;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Op = test::RecordingAnalyticsBackend::Op;

namespace {

const QString sessionPath = u"/api/auth/get-session"_s;

test::StandinFault delayed(const QString &route, int delayMs, std::optional<int> times = std::nullopt)
{
    test::StandinFault fault;
    fault.route = route;
    fault.delayMs = delayMs;
    fault.times = times;
    return fault;
}

test::StandinFault failing(const QString &route, int status, std::optional<nlohmann::json> error = std::nullopt)
{
    test::StandinFault fault;
    fault.route = route;
    fault.status = status;
    fault.error = std::move(error);
    return fault;
}

test::StandinFault dropped(const QString &route)
{
    test::StandinFault fault;
    fault.route = route;
    fault.drop = true;
    return fault;
}

CurrentUser priorUser()
{
    CurrentUser user;
    user.id = u"prior"_s;
    user.email = u"prior@example.org"_s;
    return user;
}

// Everything the manager talks to, real except the cookie store and the analytics backend.
struct Harness
{
    explicit Harness(const QUrl &baseURL, AuthManager::SessionCookieWait wait = {})
        : client(baseURL, cookies)
        , auth(client, users, history, analytics, std::move(wait))
    {
        // Started up front so that "Extension Opened" is not among the calls a test looks at.
        analytics.start();
        backend.calls.clear();
    }

    test::FakeCookieSource cookies;
    APIClient client;
    UserManager users{client};
    JobHistoryManager history{client};
    test::RecordingAnalyticsBackend backend;
    AnalyticsClient analytics{backend, {u"token"_s, u"1.0.0"_s, u"12.0.0"_s}};
    AuthManager auth;
};

class AuthManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_service = std::make_unique<test::StandinService>(); }
    static void TearDownTestSuite() { s_service.reset(); }
    void SetUp() override { service().reset(); }

    static test::StandinService &service() { return *s_service; }

    /// Signs `email` in on the service and puts the session cookie where the client reads it.
    static void signInOnService(Harness &h, const QString &email = u"editor@example.com"_s,
                                std::int64_t credits = 40)
    {
        h.cookies.add(service().storeCookie(service().createSession(email, credits)));
    }

    static long sessionRequests()
    {
        const auto requests = service().requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const test::StandinRequest &r) { return r.path == sessionPath; });
    }

    static std::vector<Op> ops(const Harness &h)
    {
        std::vector<Op> result;
        for (const auto &call : h.backend.calls)
            result.push_back(call.op);
        return result;
    }

    log::LogCapture logs;

private:
    static inline std::unique_ptr<test::StandinService> s_service;
};

enum class Outcome { none, session, unauthorized, serverError, timeout, cancelled };

struct SessionRow
{
    const char *name;
    Outcome outcome;
    bool userInitiated;
    AuthState previous;
    AuthState expected;
    bool returns;
    QString logLine;
    std::vector<QString> events;
    bool clearsAccount; // the user and the history are emptied
};

TEST_F(AuthManagerTest, SessionCheckOutcomes)
{
    const QString timedOut = TransportError(TransportError::Kind::TimedOut).description();
    const SessionRow rows[] = {
        {"no session, editor-started", Outcome::none, true, AuthState::waitingForLogin(), AuthState::signedOut(), false,
         u"Lumvar: session missing → signedOut"_s, {u"Login Failed"_s}, true},
        {"no session at start-up", Outcome::none, false, AuthState::notChecked(), AuthState::signedOut(), false,
         u"Lumvar: session missing → signedOut"_s, {}, true},
        {"session, editor-started", Outcome::session, true, AuthState::waitingForLogin(), AuthState::signedIn(), true,
         u"Lumvar: session ok → signedIn · editor@example.com"_s, {u"Login Succeeded"_s}, false},
        {"session at start-up", Outcome::session, false, AuthState::notChecked(), AuthState::signedIn(), true,
         u"Lumvar: session ok → signedIn · editor@example.com"_s, {}, false},
        {"401 is a failure, not a sign-out", Outcome::unauthorized, true, AuthState::waitingForLogin(),
         AuthState::failed(u"Not signed in."_s), false, u"Lumvar: session check failed · Not signed in."_s,
         {u"Login Failed"_s}, false},
        {"5xx", Outcome::serverError, false, AuthState::signedIn(),
         AuthState::failed(u"The server returned HTTP 503."_s), false,
         u"Lumvar: session check failed · The server returned HTTP 503."_s, {}, false},
        {"time-out is a failure, not a cancellation", Outcome::timeout, true, AuthState::waitingForLogin(),
         AuthState::failed(timedOut), false, u"Lumvar: session check failed · "_s + timedOut, {u"Login Failed"_s},
         false},
        {"cancelled while waiting for sign-in", Outcome::cancelled, true, AuthState::waitingForLogin(),
         AuthState::waitingForLogin(), false, u"Lumvar: session check cancelled · restored previous=waitingForLogin"_s,
         {}, false},
        {"cancelled while signed in", Outcome::cancelled, true, AuthState::signedIn(), AuthState::signedIn(), true,
         u"Lumvar: session check cancelled · restored previous=signedIn"_s, {}, false},
        {"cancelled editor check with nothing to go back to", Outcome::cancelled, true, AuthState::notChecked(),
         AuthState::signedOut(), false, u"Lumvar: session check cancelled during restore → signedOut"_s, {}, false},
        {"cancelled at start-up", Outcome::cancelled, false, AuthState::waitingForLogin(), AuthState::signedOut(),
         false, u"Lumvar: session check cancelled during restore → signedOut"_s, {}, false},
    };

    for (const SessionRow &row : rows) {
        SCOPED_TRACE(row.name);
        service().reset();
        Harness h(service().baseUrl());
        signInOnService(h);
        test::awaitTask(h.history.refresh());
        ASSERT_TRUE(h.history.hasLoaded());
        h.users.setUser(priorUser());
        h.auth.setState(row.previous);
        h.backend.calls.clear();
        logs.clear();

        CancelToken token;
        switch (row.outcome) {
        case Outcome::none:
            h.cookies.clear();
            break;
        case Outcome::session:
            break;
        case Outcome::unauthorized:
            service().setFault(failing(sessionPath, 401, "Not signed in."));
            break;
        case Outcome::serverError:
            service().setFault(failing(sessionPath, 503));
            break;
        case Outcome::timeout:
            {
                APIClient::Timeouts timeouts;
                timeouts.request = 300ms;
                h.client.setTimeouts(timeouts);
            }
            service().setFault(delayed(sessionPath, 3000));
            break;
        case Outcome::cancelled:
            service().setFault(delayed(sessionPath, 3000));
            QTimer::singleShot(200ms, [token] { token.cancel(); });
            break;
        }

        std::vector<AuthState> seen;
        QObject::connect(&h.auth, &AuthManager::stateChanged, [&] { seen.push_back(h.auth.state()); });
        const bool result = test::awaitTask(h.auth.checkSession(row.userInitiated, token));

        EXPECT_EQ(result, row.returns);
        EXPECT_EQ(h.auth.state(), row.expected) << h.auth.state().description().toStdString();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), AuthState::checking());
        EXPECT_FALSE(h.auth.isSessionCheckInFlight());
        EXPECT_EQ(logs.linesStartingWith(u"Lumvar: session"_s), QStringList{row.logLine});
        EXPECT_EQ(h.backend.trackedNames(), row.events);

        if (row.outcome == Outcome::session) {
            ASSERT_TRUE(h.users.currentUser());
            EXPECT_EQ(h.users.currentUser()->email, u"editor@example.com"_s);
            EXPECT_EQ(h.users.credits(), 40) << "the balance is read within the check";
            // Identified before the sign-in event, so that event carries the account.
            ASSERT_FALSE(h.backend.calls.empty());
            EXPECT_EQ(h.backend.calls.front().op, Op::identify);
        } else if (row.clearsAccount) {
            EXPECT_FALSE(h.users.currentUser());
            EXPECT_FALSE(h.history.hasLoaded());
        } else {
            EXPECT_EQ(h.users.currentUser(), priorUser());
            EXPECT_TRUE(h.history.hasLoaded());
        }
        service().clearFaults();
    }
}

TEST_F(AuthManagerTest, SecondCheckWhileOneRunsIsDroppedUntilTheBalanceIsIn)
{
    Harness h(service().baseUrl());
    signInOnService(h);
    service().setFault(delayed(sessionPath, 500, 1));
    service().setFault(delayed(u"/api/usage/benefits"_s, 1000, 1));

    QCoro::Task<bool> first = h.auth.checkSession(false);
    ASSERT_TRUE(h.auth.isSessionCheckInFlight());
    // A sign-in completion during the start-up check answers at once and changes nothing.
    EXPECT_FALSE(test::awaitTask(h.auth.checkSession(true), 100ms));
    EXPECT_EQ(h.auth.state(), AuthState::checking());
    test::awaitTask(h.auth.restoreSession(), 100ms);

    // Signed in while the balance is still loading: the flag still holds off a second check.
    ASSERT_TRUE(test::waitUntil([&] { return h.auth.state() == AuthState::signedIn(); }));
    EXPECT_TRUE(h.auth.isSessionCheckInFlight());
    EXPECT_TRUE(test::awaitTask(h.auth.checkSession(true), 100ms));

    EXPECT_TRUE(test::awaitTask(std::move(first)));
    EXPECT_EQ(h.users.credits(), 40);
    EXPECT_EQ(sessionRequests(), 1);
    EXPECT_TRUE(h.backend.trackedNames().empty()) << "dropped checks report nothing";
}

TEST_F(AuthManagerTest, RestoreRunsOnceUntilTheStateIsKnown)
{
    Harness h(service().baseUrl());
    signInOnService(h);

    test::awaitTask(h.auth.restoreSession());
    EXPECT_EQ(h.auth.state(), AuthState::signedIn());
    EXPECT_EQ(logs.linesStartingWith(u"Lumvar: restoreSession"_s),
              (QStringList{u"Lumvar: restoreSession begin · state=notChecked"_s,
                           u"Lumvar: restoreSession end · state=signedIn"_s}));

    // Shown again: signed in, nothing to ask. Neither does the sign-in gate's state ask.
    logs.clear();
    test::awaitTask(h.auth.restoreSession());
    h.auth.setState(AuthState::waitingForLogin());
    test::awaitTask(h.auth.restoreSession());
    EXPECT_EQ(sessionRequests(), 1);
    EXPECT_TRUE(logs.lines().isEmpty());
}

TEST_F(AuthManagerTest, InterruptedRestoreEndsSignedOutKeepingTheAccount)
{
    Harness h(service().baseUrl());
    signInOnService(h);
    h.users.setUser(priorUser());
    service().setFault(delayed(sessionPath, 3000));
    CancelToken token;
    QTimer::singleShot(200ms, [token] { token.cancel(); });

    test::awaitTask(h.auth.restoreSession(token));

    EXPECT_EQ(h.auth.state(), AuthState::signedOut());
    EXPECT_EQ(logs.linesStartingWith(u"Lumvar: session"_s),
              QStringList{u"Lumvar: session check cancelled during restore → signedOut"_s});
    EXPECT_EQ(logs.linesStartingWith(u"Lumvar: restoreSession end"_s),
              QStringList{u"Lumvar: restoreSession end · state=signedOut"_s});
    EXPECT_EQ(h.users.currentUser(), priorUser());
}

TEST_F(AuthManagerTest, EditorCheckWaitsForTheSessionCookieTheEngineReportsLate)
{
    std::optional<QString> askedHost;
    std::optional<std::chrono::milliseconds> askedTimeout;
    std::unique_ptr<Harness> h;
    test::StandinCookie session = service().createSession(u"late@example.com"_s, 7);
    // The page has already told us it signed in; the store reports its cookie a moment later.
    AuthManager::SessionCookieWait wait = [&](QString host, std::chrono::milliseconds timeout) -> QCoro::Task<bool> {
        askedHost = host;
        askedTimeout = timeout;
        QNetworkCookie cookie(session.name.toUtf8(), session.value.toUtf8());
        cookie.setDomain(host);
        QTimer::singleShot(150ms, [&h, cookie] { h->cookies.add(cookie); });
        return [](Harness *harness) -> QCoro::Task<bool> {
            co_return test::waitUntil([&] { return !harness->cookies.cookies().isEmpty(); });
        }(h.get());
    };
    h = std::make_unique<Harness>(service().baseUrl(), std::move(wait));

    EXPECT_TRUE(test::awaitTask(h->auth.checkSession(true)));
    EXPECT_EQ(askedHost, service().baseUrl().host());
    EXPECT_EQ(askedTimeout, AuthManager::sessionCookieTimeout);
    ASSERT_TRUE(h->users.currentUser());
    EXPECT_EQ(h->users.currentUser()->email, u"late@example.com"_s);

    // The start-up check reads what is stored; nothing is being set then.
    askedHost.reset();
    h->auth.setState(AuthState::notChecked());
    test::awaitTask(h->auth.restoreSession());
    EXPECT_FALSE(askedHost);
}

struct SignOutRow
{
    const char *name;
    std::optional<test::StandinFault> fault;
    QString logLine; // empty: no line; else the line's beginning
};

TEST_F(AuthManagerTest, SignOutClearsTheLocalSessionEvenWhenTheRequestFails)
{
    const QString failed = u"Lumvar: sign-out 请求失败，继续清理本地会话 · "_s;
    const SignOutRow rows[] = {
        {"answered", std::nullopt, {}},
        {"service error", failing(u"/api/auth/sign-out"_s, 503, "Maintenance"),
         failed + u"Maintenance"_s},
        {"connection dropped", dropped(u"/api/auth/sign-out"_s), failed},
    };
    for (const SignOutRow &row : rows) {
        SCOPED_TRACE(row.name);
        service().reset();
        Harness h(service().baseUrl());
        signInOnService(h);
        QNetworkCookie elsewhere("theme", "dark");
        elsewhere.setDomain(u"other.example.org"_s);
        h.cookies.add(elsewhere);
        ASSERT_TRUE(test::awaitTask(h.auth.checkSession(true)));
        test::awaitTask(h.history.refresh());
        ASSERT_TRUE(h.history.hasLoaded());
        if (row.fault)
            service().setFault(*row.fault);
        h.backend.calls.clear();
        logs.clear();

        test::awaitTask(h.auth.signOut());

        EXPECT_EQ(h.auth.state(), AuthState::signedOut());
        const QStringList lines = logs.linesStartingWith(u"Lumvar: sign-out"_s);
        if (row.logLine.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty());
        } else {
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines.front().startsWith(row.logLine)) << lines.front().toStdString();
        }
        EXPECT_EQ(h.cookies.cookies(), QList<QNetworkCookie>{elsewhere}) << "only the service's cookies go";
        EXPECT_FALSE(h.users.currentUser());
        EXPECT_FALSE(h.users.credits());
        EXPECT_FALSE(h.history.hasLoaded());
        const std::vector<Op> calls = ops(h);
        EXPECT_NE(std::find(calls.begin(), calls.end(), Op::reset), calls.end())
            << "the analytics identity is forgotten";
        service().clearFaults();
    }
}

TEST_F(AuthManagerTest, RefreshesRunningAcrossSignOutDoNotBringTheAccountBack)
{
    Harness h(service().baseUrl());
    signInOnService(h);
    ASSERT_TRUE(test::awaitTask(h.auth.checkSession(true)));
    // The service keeps the session (its sign-out fails), so the held answers carry real data.
    service().setFault(failing(u"/api/auth/sign-out"_s, 503));
    service().setFault(delayed(u"/api/usage/benefits"_s, 800, 1));
    service().setFault(delayed(u"/api/ai/jobs"_s, 800, 1));

    QCoro::Task<void> credits = h.users.refreshCredits();
    QCoro::Task<void> jobs = h.history.refresh();
    test::awaitTask(h.auth.signOut());
    test::awaitTask(std::move(credits));
    test::awaitTask(std::move(jobs));

    EXPECT_EQ(h.auth.state(), AuthState::signedOut());
    EXPECT_FALSE(h.users.currentUser());
    EXPECT_FALSE(h.users.credits()) << "a balance read for the old account came back";
    EXPECT_FALSE(h.history.hasLoaded()) << "a list read for the old account came back";
    EXPECT_TRUE(h.history.jobs().empty());
}

TEST(AuthStateTest, DescriptionsAndEquality)
{
    EXPECT_EQ(AuthState().description(), u"notChecked"_s);
    EXPECT_EQ(AuthState::waitingForLogin().description(), u"waitingForLogin"_s);
    EXPECT_EQ(AuthState::failed(u"Not signed in."_s).description(), u"failed(\"Not signed in.\")"_s);
    EXPECT_EQ(AuthState::failed(u"a"_s), AuthState::failed(u"a"_s));
    EXPECT_NE(AuthState::failed(u"a"_s), AuthState::failed(u"b"_s));
    EXPECT_NE(AuthState::signedOut(), AuthState::failed({}));
}

TEST(BetterAuthSessionTest, NullIsNoSessionAndTheUserIsRequired)
{
    EXPECT_FALSE(decodeJson<std::optional<BetterAuthSession>>(nlohmann::json(nullptr)));
    const auto session = decodeJson<std::optional<BetterAuthSession>>(nlohmann::json::parse(
        R"({"session":{"userId":"u1"},"user":{"id":"u1","email":"a@b.c","name":null,"image":null}})"));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->user.email, u"a@b.c"_s);
    EXPECT_THROW(decodeJson<std::optional<BetterAuthSession>>(nlohmann::json::parse(R"({"session":{}})")),
                 DecodingError);
}

} // namespace
