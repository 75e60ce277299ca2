#include "ui/shell/ExtensionMainView.h"

#include "ui/shell/AppAlertLayer.h"
#include "ui/gates/CheckingSignInView.h"
#include "ui/gates/LoginGateView.h"
#include "ui/look/FocusOrder.h"
#include "ui/look/PanelLook.h"
#include "ui/shell/SignedInScreen.h"
#include "ui/shell/UpdateBannerView.h"

#include "async/Spawn.h"
#include "service/AuthManager.h"
#include "service/UpdateChecker.h"
#include "workflow/GenerativeExtendViewModel.h"
#include "workflow/VideoGenerationViewModel.h"

#include <QDesktopServices>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>

namespace lumvar {

namespace {

ExtensionMainView::Screen screenFor(const AuthState &state)
{
    switch (state.kind()) {
    case AuthState::Kind::notChecked:
    case AuthState::Kind::checking:
        return ExtensionMainView::Screen::checking;
    case AuthState::Kind::signedOut:
    case AuthState::Kind::waitingForLogin:
    case AuthState::Kind::failed:
        return ExtensionMainView::Screen::signIn;
    case AuthState::Kind::signedIn:
        return ExtensionMainView::Screen::signedIn;
    }
    return ExtensionMainView::Screen::checking;
}

// A view that leaves goes from the screen at once and from memory later: the signal that made it
// leave may have come from inside it.
void discard(QWidget *view)
{
    if (!view)
        return;
    view->hide();
    view->deleteLater();
}

} // namespace

ExtensionMainView::ExtensionMainView(const ExtensionServices &services,
                                     std::unique_ptr<GenerativeExtendViewModel> generativeExtend,
                                     std::unique_ptr<VideoGenerationViewModel> videoGeneration, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_generativeExtend(std::move(generativeExtend))
    , m_videoGeneration(std::move(videoGeneration))
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Whatever area the host gives, content from the top-leading corner; only never narrower than
    // the screen shown needs, or its column would be cut off with no way to scroll to it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, PanelLook::panelBackground());
    setPalette(palette);

    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    m_stack->setSizeConstraint(QLayout::SetNoConstraint);

    m_screen = screenFor(m_services.authManager->state());
    m_content = makeScreen(m_screen);
    m_stack->addWidget(m_content, 1);

    m_alertLayer = new AppAlertLayer(*m_services.alerts, this);
    m_alertLayer->raise();
    new FocusOrder(this);

    connect(m_services.authManager, &AuthManager::stateChanged, this, &ExtensionMainView::syncScreen);
}

ExtensionMainView::~ExtensionMainView()
{
    // The screens show the view models, which go with the members below: the screens go first,
    // those already on their way out included.
    const QList<QWidget *> children = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
}

QUrl ExtensionMainView::updateURL()
{
    return QUrl(QStringLiteral("lumvarpro://update"));
}

CheckingSignInView *ExtensionMainView::checkingView() const
{
    return qobject_cast<CheckingSignInView *>(m_content.data());
}

LoginGateView *ExtensionMainView::loginGate() const
{
    return qobject_cast<LoginGateView *>(m_content.data());
}

SignedInScreen *ExtensionMainView::signedInScreen() const
{
    return qobject_cast<SignedInScreen *>(m_content.data());
}

UpdateBannerView *ExtensionMainView::updateBanner() const
{
    return m_banner;
}

UpdateChecker &ExtensionMainView::updateChecker()
{
    if (!m_updateChecker) {
        m_updateChecker = std::make_unique<UpdateChecker>(m_services.appcastURL);
        connect(m_updateChecker.get(), &UpdateChecker::availableReleaseChanged, this, &ExtensionMainView::syncBanner);
        syncBanner();
    }
    return *m_updateChecker;
}

QWidget *ExtensionMainView::makeScreen(Screen screen)
{
    switch (screen) {
    case Screen::checking:
        return new CheckingSignInView(this);
    case Screen::signIn:
        return new LoginGateView(*m_services.authManager, *m_services.apiClient, this);
    case Screen::signedIn: {
        auto *signedIn = new SignedInScreen(m_services, *m_generativeExtend, *m_videoGeneration, m_workspace,
                                            m_isPurchasePresented, this);
        connect(signedIn, &SignedInScreen::workspaceChanged, this,
                [this](WorkspaceDestination workspace) { m_workspace = workspace; });
        connect(signedIn, &SignedInScreen::purchasePresentedChanged, this,
                [this](bool presented) { m_isPurchasePresented = presented; });
        return signedIn;
    }
    }
    return nullptr;
}

void ExtensionMainView::syncScreen()
{
    // Only a change of screen rebuilds it: the sign-in gate writes the state as it appears, and
    // a gate rebuilt on that write would load its page again and again.
    const Screen next = screenFor(m_services.authManager->state());
    if (next == m_screen && m_content)
        return;
    m_screen = next;
    QWidget *previous = m_content;
    if (previous)
        m_stack->removeWidget(previous);
    discard(previous);
    m_content = makeScreen(next);
    m_stack->addWidget(m_content, 1);
    m_alertLayer->raise();
    // A gate that appears writes the sign-in state, which comes back here and changes nothing.
    m_content->show();
    Q_EMIT screenChanged();
}

void ExtensionMainView::syncBanner()
{
    const std::optional<QString> version = m_updateChecker ? m_updateChecker->availableVersion() : std::nullopt;
    if (version == m_bannerVersion && (m_banner != nullptr) == version.has_value())
        return;
    m_bannerVersion = version;
    if (m_banner)
        m_stack->removeWidget(m_banner);
    discard(m_banner);
    m_banner = nullptr;
    if (!version)
        return;
    QPointer<UpdateChecker> checker(m_updateChecker.get());
    m_banner = new UpdateBannerView(
        *version, [] { QDesktopServices::openUrl(updateURL()); },
        [checker] {
            if (checker)
                checker->setAvailableRelease(std::nullopt);
        },
        this);
    m_stack->insertWidget(0, m_banner);
    m_banner->show();
    m_alertLayer->raise();
}

void ExtensionMainView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming back from the dock or another desktop is not appearing anew.
    if (!event->spontaneous())
        startAppearTasks();
}

void ExtensionMainView::startAppearTasks()
{
    QPointer<AuthManager> auth(m_services.authManager);
    spawn(
        auth,
        [auth]() -> QCoro::Task<void> {
            if (!auth)
                co_return;
            QCoro::Task<void> restore = auth->restoreSession();
            co_await std::move(restore);
        },
        "session restore");
    QPointer<UpdateChecker> checker(&updateChecker());
    spawn(
        checker,
        [checker]() -> QCoro::Task<void> {
            if (!checker)
                co_return;
            QCoro::Task<void> check = checker->check();
            co_await std::move(check);
        },
        "update check");
}

} // namespace lumvar
