/*
 * Assembles the signed-in screen from a horizontal row that holds the rail and a workspace area
 * whose grid stacks every workspace in the same cell. The rail's selectionChanged drives
 * showWorkspace, which hides the Generative Extend panel, builds the Video Generation or History
 * panel on demand, and discards whichever of those two is left. The rail's credit request and the
 * gate's own signals drive setPurchasePresented, which lays the purchase gate over the whole
 * screen. Both changes are reported by signal so the owner can keep them across rebuilds. Each
 * programmatic show also starts a history load if none has happened.
 */
#include "ui/shell/SignedInScreen.h"

#include "ui/look/FocusOrder.h"
#include "ui/workspaces/GenerativeExtendView.h"
#include "ui/workspaces/HistoryPanel.h"
#include "ui/shell/IconRail.h"
#include "ui/gates/PurchaseGateView.h"
#include "ui/workspaces/VideoGenerationView.h"

#include "async/Spawn.h"
#include "service/AnalyticsClient.h"
#include "service/JobHistoryManager.h"
#include "service/UserManager.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

namespace lumvar {

namespace {

// A panel that leaves goes at once from the screen and later from memory: it may be the sender
// of the signal that made it leave.
void discard(QWidget *panel)
{
    // A null panel is skipped, so callers can discard a QPointer that may already be empty.
    if (!panel)
        return;
    panel->hide();
    panel->deleteLater();
}

} // namespace

SignedInScreen::SignedInScreen(const ExtensionServices &services, GenerativeExtendViewModel &generativeExtend,
                               VideoGenerationViewModel &videoGeneration, WorkspaceDestination workspace,
                               bool isPurchasePresented, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_videoGeneration(videoGeneration)
    , m_workspace(workspace)
{
    // In a layout so the row's minimum width (the rail beside the narrowest workspace that shows
    // everything) reaches the window.
    auto *screenLayout = new QVBoxLayout(this);
    screenLayout->setContentsMargins(0, 0, 0, 0);
    m_row = new QWidget(this);
    screenLayout->addWidget(m_row);
    auto *rowLayout = new QHBoxLayout(m_row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);

    m_rail = new IconRail(*m_services.userManager, *m_services.authManager, *m_services.analytics, m_row);
    // The selection is set before the rail's signal is connected, so the initial choice is applied
    // by the direct showWorkspace call below and not through selectionChanged.
    m_rail->setSelection(m_workspace);
    rowLayout->addWidget(m_rail);

    m_workspaceArea = new QWidget(m_row);
    // Ignored vertically: the area takes whatever height the row gives it, whatever height the
    // workspace would prefer.
    m_workspaceArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    auto *stack = new QGridLayout(m_workspaceArea);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    rowLayout->addWidget(m_workspaceArea, 1);
    // Tab walks the rail, then the workspace beside it, each top to bottom.
    new FocusOrder(m_rail);
    new FocusOrder(m_workspaceArea);

    AnalyticsClient *analytics = m_services.analytics;
    m_generativeExtendView = new GenerativeExtendView(
        generativeExtend, *m_services.userManager,
        [analytics] { analytics->track(AnalyticsEvent::promptGuideOpened()); }, m_workspaceArea);
    // Hidden behind another workspace it still counts towards the area's minimum width, so the
    // window's minimum does not change (and the window jump) with the workspace chosen.
    QSizePolicy keepsWidth = m_generativeExtendView->sizePolicy();
    keepsWidth.setRetainSizeWhenHidden(true);
    m_generativeExtendView->setSizePolicy(keepsWidth);
    stack->addWidget(m_generativeExtendView, 0, 0);
    // m_workspace already equals workspace here, so changed is false and no workspaceChanged is
    // emitted during construction.
    showWorkspace(m_workspace);

    connect(m_rail, &IconRail::selectionChanged, this, &SignedInScreen::showWorkspace);
    connect(m_rail, &IconRail::buyCreditsRequested, this, [this] { setPurchasePresented(true); });

    // The gate is applied last, over a fully built row. When the flag is false this returns at
    // once, because no gate exists yet.
    setPurchasePresented(isPurchasePresented);
}

SignedInScreen::~SignedInScreen() = default;

bool SignedInScreen::isPurchasePresented() const
{
    // The gate's presence is the state. The QPointer also reads null once the gate object is
    // destroyed.
    return m_purchaseGate != nullptr;
}

VideoGenerationView *SignedInScreen::videoGenerationView() const
{
    return m_videoGenerationView;
}

HistoryPanel *SignedInScreen::historyPanel() const
{
    return m_historyPanel;
}

PurchaseGateView *SignedInScreen::purchaseGate() const
{
    return m_purchaseGate;
}

void SignedInScreen::setPurchasePresented(bool presented)
{
    if (presented == isPurchasePresented())
        return;
    if (presented) {
        m_purchaseGate = new PurchaseGateView(*m_services.apiClient, this);
        // The gate covers the whole screen. resizeEvent keeps it that size afterwards.
        m_purchaseGate->setGeometry(rect());
        connect(m_purchaseGate, &PurchaseGateView::closeRequested, this, [this] { setPurchasePresented(false); });
        connect(m_purchaseGate, &PurchaseGateView::purchaseCompleted, this, &SignedInScreen::completePurchase);
        // Neither the rail nor the workspace can be reached under the gate, by pointer or keyboard.
        m_row->setEnabled(false);
        m_purchaseGate->show();
        m_purchaseGate->raise();
        m_purchaseGate->setFocus();
    } else {
        // The gate is discarded rather than deleted, because it may be the sender of the
        // closeRequested or purchaseCompleted signal being handled.
        discard(m_purchaseGate);
        m_purchaseGate = nullptr;
        m_row->setEnabled(true);
    }
    Q_EMIT purchasePresentedChanged(presented);
}

void SignedInScreen::completePurchase()
{
    setPurchasePresented(false);
    // The QPointer check lets the task return without refreshing if the user manager has been
    // destroyed by the time the task runs.
    spawn(
        m_services.userManager,
        [users = QPointer<UserManager>(m_services.userManager)]() -> QCoro::Task<void> {
            if (!users)
                co_return;
            QCoro::Task<void> refresh = users->refreshCredits();
            co_await std::move(refresh);
        },
        "credit refresh after a purchase");
}

void SignedInScreen::showWorkspace(WorkspaceDestination workspace)
{
    // changed is taken before m_workspace is overwritten. Choosing the same workspace again still
    // runs the body but emits nothing.
    const bool changed = workspace != m_workspace;
    m_workspace = workspace;
    auto *stack = static_cast<QGridLayout *>(m_workspaceArea->layout());

    // Panels for the workspaces being left go first, so at most one of the Video Generation and
    // History panels exists at any time.
    if (workspace != WorkspaceDestination::videoGeneration) {
        discard(m_videoGenerationView);
        m_videoGenerationView = nullptr;
    }
    if (workspace != WorkspaceDestination::history) {
        discard(m_historyPanel);
        m_historyPanel = nullptr;
    }
    m_generativeExtendView->setVisible(workspace == WorkspaceDestination::generativeExtend);

    AnalyticsClient *analytics = m_services.analytics;
    if (workspace == WorkspaceDestination::videoGeneration && !m_videoGenerationView) {
        m_videoGenerationView = new VideoGenerationView(
            m_videoGeneration, *m_services.userManager,
            [analytics] { analytics->track(AnalyticsEvent::promptGuideOpened()); }, m_workspaceArea);
        // The new panel joins the shared grid cell. With the other panels hidden or discarded,
        // only this one shows.
        stack->addWidget(m_videoGenerationView, 0, 0);
        m_videoGenerationView->show();
    }
    if (workspace == WorkspaceDestination::history && !m_historyPanel) {
        m_historyPanel = new HistoryPanel(*m_services.history, m_workspaceArea);
        stack->addWidget(m_historyPanel, 0, 0);
        m_historyPanel->show();
    }
    if (changed)
        Q_EMIT workspaceChanged(workspace);
}

void SignedInScreen::preloadHistory()
{
    spawn(
        m_services.history,
        [history = QPointer<JobHistoryManager>(m_services.history)]() -> QCoro::Task<void> {
            // The refresh is skipped once the history has loaded, so showing the screen again does
            // not reload it.
            if (!history || history->hasLoaded())
                co_return;
            QCoro::Task<void> refresh = history->refresh();
            co_await std::move(refresh);
        },
        "history preload");
}

void SignedInScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, for example when the window is restored. Only
    // a show made by the program, such as the screen's first appearance, triggers the preload.
    if (!event->spontaneous())
        preloadHistory();
}

void SignedInScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_purchaseGate)
        m_purchaseGate->setGeometry(rect());
}

} // namespace lumvar
