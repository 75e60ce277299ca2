/*
 * Stacks a web view on the service's login page, a busy overlay and a failure line, all laid out
 * over the gate by layoutChildren. The web view's completed-login callback runs completeLogin,
 * which shows the overlay and starts a session check spawned on the auth manager. The failure line
 * shows either the auth manager's current failure or the one captured when the gate first
 * appeared, and it is refreshed on every auth state change.
 */
#include "ui/gates/LoginGateView.h"

#include "ui/gates/GateBusyOverlay.h"
#include "ui/gates/LoginWebView.h"
#include "ui/look/FocusOrder.h"
#include "ui/look/PanelLook.h"

#include "async/Spawn.h"
#include "service/APIClient.h"
#include "service/AuthManager.h"

#include <QLabel>

namespace lumvar {

LoginGateView::LoginGateView(AuthManager &authManager, APIClient &apiClient, QWidget *parent)
    : QWidget(parent)
    , m_authManager(authManager)
{
    setAutoFillBackground(true);
    new FocusOrder(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, PanelLook::panelBackground());
    setPalette(palette);

    const QUrl base = apiClient.baseURL();
    LoginWebView::Callbacks callbacks;
    callbacks.onLoginCompleted = [this] { completeLogin(); };
    // The login address is resolved against the service base, so a base path ending in "/api/"
    // yields ".../api/ext/login". Without the trailing slash, the base's last path segment is
    // replaced instead.
    m_webView = new LoginWebView(base.resolved(QUrl(QStringLiteral("ext/login"))), apiClient.websiteDataStore(), base,
                                 std::move(callbacks), this);

    m_busyOverlay = new GateBusyOverlay(QStringLiteral("Signing in…"), this);
    m_busyOverlay->hide();

    m_failureLine = new QLabel(this);
    m_failureLine->setTextFormat(Qt::PlainText);
    m_failureLine->setWordWrap(true);
    m_failureLine->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_failureLine->setContentsMargins(12, 8, 12, 8);
    m_failureLine->setFont(PanelLook::font(PanelLook::statusSize));
    m_failureLine->setAutoFillBackground(true);
    QPalette linePalette = m_failureLine->palette();
    linePalette.setColor(QPalette::Window, PanelLook::errorScrim());
    linePalette.setColor(QPalette::WindowText, PanelLook::primaryText());
    m_failureLine->setPalette(linePalette);
    m_failureLine->hide();

    connect(&m_authManager, &AuthManager::stateChanged, this, &LoginGateView::updateFailureLine);
    updateFailureLine();
}

LoginGateView::~LoginGateView() = default;

std::optional<QString> LoginGateView::shownFailure() const
{
    if (m_failureLine->isHidden())
        return std::nullopt;
    return m_failureLine->text();
}

void LoginGateView::completeLogin()
{
    // A second report while a check is running is ignored, which is how repeated page posts lead
    // to a single check.
    if (m_isCompletingLogin)
        return;
    setCompletingLogin(true);
    // Trying again drops the failure kept from the gate's first appearance, so only a failure from
    // this check can show.
    m_failureOnAppearance.reset();
    updateFailureLine();

    // The check belongs to the session, not to the gate: the panel replaces the gate as soon as
    // the check starts, and the check must still finish.
    QPointer<LoginGateView> gate(this);
    AuthManager *auth = &m_authManager;
    spawn(
        auth,
        [gate, auth]() -> QCoro::Task<void> {
            // Named, not a temporary of the await: this compiler ends such temporaries too early.
            QCoro::Task<bool> check = auth->checkSession(true);
            co_await std::move(check);
            if (gate)
                gate->setCompletingLogin(false);
        },
        "sign-in completion");
}

void LoginGateView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show captures the failure and sets the waiting state; later shows leave the
    // state alone.
    if (m_hasAppeared)
        return;
    m_hasAppeared = true;
    const AuthState &state = m_authManager.state();
    // The failure must be read here, because the setState call below replaces it with
    // waitingForLogin.
    if (state.is(AuthState::Kind::failed))
        m_failureOnAppearance = state.message();
    m_authManager.setState(AuthState::waitingForLogin());
    updateFailureLine();
}

void LoginGateView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void LoginGateView::setCompletingLogin(bool completing)
{
    m_isCompletingLogin = completing;
    // The overlay is raised over the web view and the failure line over the overlay, so a failure
    // stays readable while the gate is busy.
    m_busyOverlay->setVisible(completing);
    if (completing)
        m_busyOverlay->raise();
    m_failureLine->raise();
}

void LoginGateView::updateFailureLine()
{
    const AuthState &state = m_authManager.state();
    // A live failure from the manager takes precedence over the one kept from the gate's first
    // appearance.
    std::optional<QString> failure = m_failureOnAppearance;
    if (state.is(AuthState::Kind::failed))
        failure = state.message();
    m_failureLine->setVisible(failure.has_value());
    if (failure) {
        m_failureLine->setText(*failure);
        m_failureLine->raise();
    }
    layoutChildren();
}

void LoginGateView::layoutChildren()
{
    m_webView->setGeometry(rect());
    m_busyOverlay->setGeometry(rect());
    // The failure line spans the top edge, at the height its wrapped text needs for the current
    // width.
    m_failureLine->setGeometry(0, 0, width(), m_failureLine->heightForWidth(width()));
}

} // namespace lumvar
