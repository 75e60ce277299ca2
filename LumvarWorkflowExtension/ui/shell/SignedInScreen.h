#pragma once

#include "ui/shell/ExtensionServices.h"
#include "ui/shell/WorkspaceDestination.h"

#include <QPointer>
#include <QWidget>

namespace lumvar {

class GenerativeExtendView;
class GenerativeExtendViewModel;
class HistoryPanel;
class IconRail;
class PurchaseGateView;
class VideoGenerationView;
class VideoGenerationViewModel;

/// The signed-in screen: the rail beside the chosen workspace, and the credit purchase gate over
/// both while it is open. The Generative Extend panel is built once and only hidden while another
/// workspace shows, so its scroll position and focus survive; the Video Generation and History
/// panels are built when chosen and dropped when left. The chosen workspace and the gate's
/// openness belong to the panel's root, which hands them in and hears of every change.
/// Main thread only.
class SignedInScreen final : public QWidget
{
    Q_OBJECT
public:
    /// The services and both view models must outlive the screen.
    SignedInScreen(const ExtensionServices &services, GenerativeExtendViewModel &generativeExtend,
                   VideoGenerationViewModel &videoGeneration, WorkspaceDestination workspace,
                   bool isPurchasePresented, QWidget *parent = nullptr);
    ~SignedInScreen() override;

    [[nodiscard]] WorkspaceDestination workspace() const { return m_workspace; }
    [[nodiscard]] bool isPurchasePresented() const;

    [[nodiscard]] IconRail *rail() const { return m_rail; }
    [[nodiscard]] GenerativeExtendView *generativeExtendView() const { return m_generativeExtendView; }
    /// None unless Video Generation is the workspace.
    [[nodiscard]] VideoGenerationView *videoGenerationView() const;
    /// None unless History is the workspace.
    [[nodiscard]] HistoryPanel *historyPanel() const;
    /// None while the gate is closed.
    [[nodiscard]] PurchaseGateView *purchaseGate() const;

    void setPurchasePresented(bool presented);

Q_SIGNALS:
    void workspaceChanged(lumvar::WorkspaceDestination workspace);
    void purchasePresentedChanged(bool presented);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showWorkspace(WorkspaceDestination workspace);
    void completePurchase();
    void preloadHistory();

    ExtensionServices m_services;
    VideoGenerationViewModel &m_videoGeneration;
    WorkspaceDestination m_workspace;
    QWidget *m_row = nullptr;
    IconRail *m_rail = nullptr;
    QWidget *m_workspaceArea = nullptr;
    GenerativeExtendView *m_generativeExtendView = nullptr;
    QPointer<VideoGenerationView> m_videoGenerationView;
    QPointer<HistoryPanel> m_historyPanel;
    QPointer<PurchaseGateView> m_purchaseGate;
};

} // namespace lumvar
