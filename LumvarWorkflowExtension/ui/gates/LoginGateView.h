#pragma once

#include "ui/gates/LoginWebView.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace lumvar {

class APIClient;
class AuthManager;
class GateBusyOverlay;

/// The whole panel while the editor is not signed in: the service's sign-in page, a busy overlay
/// while the completed sign-in is checked, and the last failure along the top. Showing it tells
/// the session that the sign-in page is up. Main thread only.
class LoginGateView final : public QWidget
{
    Q_OBJECT
public:
    /// `authManager` and `apiClient` must outlive the gate.
    LoginGateView(AuthManager &authManager, APIClient &apiClient, QWidget *parent = nullptr);
    ~LoginGateView() override;

    [[nodiscard]] bool isCompletingLogin() const { return m_isCompletingLogin; }
    [[nodiscard]] LoginWebView *webView() const { return m_webView; }
    /// The failure shown along the top; none while the line is hidden.
    [[nodiscard]] std::optional<QString> shownFailure() const;

    /// The page reported a completed sign-in: checks the session once, however often the page
    /// reports it meanwhile.
    void completeLogin();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setCompletingLogin(bool completing);
    void updateFailureLine();
    void layoutChildren();

    AuthManager &m_authManager;
    QPointer<LoginWebView> m_webView;
    GateBusyOverlay *m_busyOverlay = nullptr;
    QLabel *m_failureLine = nullptr;
    bool m_isCompletingLogin = false;
    bool m_hasAppeared = false;
    // The failure that brought this gate up. Appearing replaces the failed state at once, so it
    // is kept here until the editor tries again; otherwise it would never be seen.
    std::optional<QString> m_failureOnAppearance;
};

} // namespace lumvar
