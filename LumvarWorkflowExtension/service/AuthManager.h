#pragma once

#include "async/CancelToken.h"
#include "service/AuthState.h"
#include "service/CurrentUser.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>

namespace lumvar {

class APIClient;
class AnalyticsClient;
class JobHistoryManager;
class UserManager;

/// The body of the session query when a session exists.
struct BetterAuthSession
{
    CurrentUser user;

    static BetterAuthSession fromJson(const nlohmann::json &json);
};

/// Knows whether the editor is signed in. The session is a cookie that the service's sign-in page
/// sets in the shared web data store; this asks the service whose session that is, fills the
/// user record, identifies the user for analytics, and signs out. Main thread only.
class AuthManager final : public QObject
{
    Q_OBJECT
public:
    /// Waits up to `timeout` for the web data store to hold a cookie of `host`; returns whether
    /// it does. The sign-in page can report completion before the engine has reported the cookie
    /// it just set, and a check that ran before the cookie arrived would read "no session".
    using SessionCookieWait = std::function<QCoro::Task<bool>(QString host, std::chrono::milliseconds timeout)>;

    /// Bound on that wait: long enough for the engine's report, short enough that a page which
    /// set no cookie still gets its answer promptly.
    static constexpr std::chrono::milliseconds sessionCookieTimeout{3000};

    /// The collaborators must outlive the manager. Without `waitForSessionCookie` an editor-started
    /// check asks the service at once.
    AuthManager(APIClient &apiClient, UserManager &userManager, JobHistoryManager &history,
                AnalyticsClient &analytics, SessionCookieWait waitForSessionCookie = {},
                QObject *parent = nullptr);

    /// The process-wide instance on the shared client, user, history and analytics, waiting on
    /// the shared web profile's cookies; made on first use and owned by the application object.
    static AuthManager &shared();

    [[nodiscard]] const AuthState &state() const { return m_state; }
    /// Also written by the sign-in gate each time it is shown.
    void setState(AuthState state);

    [[nodiscard]] bool isSessionCheckInFlight() const { return m_isSessionCheckInFlight; }

    /// The check when the main view is shown: runs only while nothing is known yet and no check
    /// is running. Cancelling it leaves the editor signed out.
    QCoro::Task<void> restoreSession(CancelToken token = CancelToken());

    /// Asks the service for the current session and returns whether the editor is signed in.
    /// `userInitiated` is true after the sign-in page reported completion: it reports the outcome
    /// to analytics and, cancelled, returns to the state it started from. A call while another
    /// check runs does not wait for it: it answers from the current state. Never throws.
    QCoro::Task<bool> checkSession(bool userInitiated, CancelToken token = CancelToken());

    /// Signs out on the service, then forgets the session locally: the service's cookies, the
    /// user, the history and the analytics identity, even when the service cannot be reached.
    /// Never throws.
    QCoro::Task<void> signOut();

Q_SIGNALS:
    void stateChanged();

private:
    APIClient &m_apiClient;
    UserManager &m_userManager;
    JobHistoryManager &m_history;
    AnalyticsClient &m_analytics;
    SessionCookieWait m_waitForSessionCookie;
    AuthState m_state;
    bool m_isSessionCheckInFlight = false;
};

} // namespace lumvar
