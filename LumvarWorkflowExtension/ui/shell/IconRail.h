#pragma once

#include "ui/shell/WorkspaceDestination.h"

#include <QWidget>

namespace lumvar {

class AccountRailButton;
class AnalyticsClient;
class AuthManager;
class RailIconButton;
class UserManager;

/// The narrow rail along the signed-in screen's leading edge: the three workspaces and the
/// account button. It holds the chosen workspace for the panel. Main thread only.
class IconRail final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int railWidth = 60;

    /// The managers and the analytics client must outlive the rail.
    IconRail(UserManager &userManager, AuthManager &authManager, AnalyticsClient &analytics,
             QWidget *parent = nullptr);

    [[nodiscard]] WorkspaceDestination selection() const { return m_selection; }
    /// Choosing the workspace already shown changes nothing.
    void setSelection(WorkspaceDestination destination);

    [[nodiscard]] RailIconButton *button(WorkspaceDestination destination) const;
    [[nodiscard]] AccountRailButton *accountButton() const { return m_account; }

Q_SIGNALS:
    void selectionChanged(lumvar::WorkspaceDestination destination);
    /// "Buy more credits" was chosen in the account menu.
    void buyCreditsRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RailIconButton *m_generativeExtend = nullptr;
    RailIconButton *m_videoGeneration = nullptr;
    RailIconButton *m_history = nullptr;
    AccountRailButton *m_account = nullptr;
    WorkspaceDestination m_selection = WorkspaceDestination::generativeExtend;
};

} // namespace lumvar
