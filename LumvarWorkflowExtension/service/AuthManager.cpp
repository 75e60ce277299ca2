#include "service/AuthManager.h"

#include "async/Error.h"
#include "log/Log.h"
#include "service/APIClient.h"
#include "service/AnalyticsClient.h"
#include "service/AnalyticsEvent.h"
#include "service/JobHistoryManager.h"
#include "service/JsonReader.h"
#include "service/UserManager.h"
#include "web/WebCookieMirror.h"
#include "web/WebProfile.h"

#include <QCoreApplication>
#include <QPointer>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

namespace {

using Kind = AuthState::Kind;

} // namespace

BetterAuthSession BetterAuthSession::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return BetterAuthSession{.user = reader.required<CurrentUser>("user")};
}

AuthManager::AuthManager(APIClient &apiClient, UserManager &userManager, JobHistoryManager &history,
                         AnalyticsClient &analytics, SessionCookieWait waitForSessionCookie, QObject *parent)
    : QObject(parent)
    , m_apiClient(apiClient)
    , m_userManager(userManager)
    , m_history(history)
    , m_analytics(analytics)
    , m_waitForSessionCookie(std::move(waitForSessionCookie))
{
}

AuthManager &AuthManager::shared()
{
    static auto *instance = [] {
        WebCookieMirror &mirror = WebProfile::shared().cookies();
        SessionCookieWait wait = [&mirror](QString host, std::chrono::milliseconds timeout) {
            return mirror.waitForCookie(std::move(host), timeout);
        };
        return new AuthManager(APIClient::shared(), UserManager::shared(), JobHistoryManager::shared(),
                               AnalyticsClient::shared(), std::move(wait), QCoreApplication::instance());
    }();
    return *instance;
}

void AuthManager::setState(AuthState state)
{
    // Every write is announced, even of the same state: the sign-in gate's write is an event.
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

QCoro::Task<void> AuthManager::restoreSession(CancelToken token)
{
    if (!m_state.is(Kind::notChecked) && !m_state.is(Kind::checking))
        co_return;
    if (m_isSessionCheckInFlight)
        co_return;
    QPointer<AuthManager> self(this);
    log::line("Lumvar: restoreSession begin · state=%@", {m_state.description()});
    QCoro::Task<bool> check = checkSession(false, std::move(token));
    co_await std::move(check);
    if (!self)
        co_return;
    log::line("Lumvar: restoreSession end · state=%@", {m_state.description()});
}

QCoro::Task<bool> AuthManager::checkSession(bool userInitiated, CancelToken token)
{
    if (m_isSessionCheckInFlight)
        co_return m_state.is(Kind::signedIn);
    m_isSessionCheckInFlight = true;
    const AuthState previous = m_state;
    setState(AuthState::checking());
    QPointer<AuthManager> self(this);

    std::optional<BetterAuthSession> session;
    std::optional<QString> failure;
    bool cancelled = false;
    try {
        if (userInitiated && m_waitForSessionCookie) {
            // Whether the cookie came or not, the service's answer decides; the wait only keeps
            // the question from overtaking the cookie.
            QString host = m_apiClient.baseURL().host();
            QCoro::Task<bool> cookieArrived = m_waitForSessionCookie(std::move(host), sessionCookieTimeout);
            co_await std::move(cookieArrived);
            token.throwIfCancelled();
        }
        QString path = u"/api/auth/get-session"_s;
        QString method = u"GET"_s;
        std::optional<QByteArray> body;
        session = co_await m_apiClient.request<std::optional<BetterAuthSession>>(std::move(path), std::move(method),
                                                                                 std::move(body), token);
    } catch (const Cancelled &) {
        cancelled = true;
    } catch (const std::exception &error) {
        failure = errorDescription(error);
    }
    if (!self)
        co_return false;

    if (cancelled) {
        // The user, the credits and the history stay as they were.
        if (userInitiated && !previous.is(Kind::notChecked) && !previous.is(Kind::checking)) {
            setState(previous);
            log::line("Lumvar: session check cancelled · restored previous=%@", {previous.description()});
        } else {
            setState(AuthState::signedOut());
            log::line("Lumvar: session check cancelled during restore → signedOut");
        }
        m_isSessionCheckInFlight = false;
        co_return previous.is(Kind::signedIn);
    }

    if (failure) {
        // Not a sign-out: the user, the credits and the history stay as they were.
        setState(AuthState::failed(*failure));
        if (userInitiated)
            m_analytics.track(AnalyticsEvent::loginFailed());
        log::line("Lumvar: session check failed · %@", {*failure});
        m_isSessionCheckInFlight = false;
        co_return false;
    }

    if (!session) {
        m_userManager.clear();
        m_history.reset();
        setState(AuthState::signedOut());
        if (userInitiated)
            m_analytics.track(AnalyticsEvent::loginFailed());
        log::line("Lumvar: session missing → signedOut");
        m_isSessionCheckInFlight = false;
        co_return false;
    }

    m_userManager.setUser(session->user);
    // Identified first, so the sign-in event already carries the account.
    m_analytics.identify(session->user);
    if (userInitiated)
        m_analytics.track(AnalyticsEvent::loginSucceeded());
    setState(AuthState::signedIn());
    log::line("Lumvar: session ok → signedIn · %@", {session->user.email});
    // The flag stays set until the balance is in, so a second completion does not ask again.
    QCoro::Task<void> refresh = m_userManager.refreshCredits();
    co_await std::move(refresh);
    if (self)
        m_isSessionCheckInFlight = false;
    co_return true;
}

QCoro::Task<void> AuthManager::signOut()
{
    QPointer<AuthManager> self(this);
    std::optional<QString> failure;
    try {
        QString path = u"/api/auth/sign-out"_s;
        co_await m_apiClient.postWithoutResponse(std::move(path));
    } catch (const std::exception &error) {
        failure = errorDescription(error);
    }
    if (!self)
        co_return;
    // The local session ends whatever the service said: a signed-out editor must not stay
    // signed in here because the service was unreachable.
    if (failure)
        log::line("Lumvar: sign-out 请求失败，继续清理本地会话 · %@", {*failure});
    QCoro::Task<void> clearing = m_apiClient.clearSessionCookies();
    co_await std::move(clearing);
    if (!self)
        co_return;
    m_userManager.clear();
    m_history.reset();
    m_analytics.reset();
    setState(AuthState::signedOut());
}

} // namespace lumvar
