#pragma once

#include "ui/look/PanelButton.h"

#include <QPointer>

#include "ui/shell/AccountPopoverView.h"

namespace lumvar {

class AnalyticsClient;
class AuthManager;
class UserAvatarView;
class UserManager;

/// The rail's account button: the user's avatar with a status dot, opening the account menu
/// beside the rail. Main thread only.
class AccountRailButton final : public PanelButton
{
    Q_OBJECT
public:
    static constexpr int square = 40;

    /// The managers and the analytics client must outlive the button.
    AccountRailButton(UserManager &userManager, AuthManager &authManager, AnalyticsClient &analytics,
                      QWidget *parent = nullptr);
    ~AccountRailButton() override;

    [[nodiscard]] bool isAccountPopoverPresented() const { return m_popover && m_popover->isVisible(); }
    /// The open menu; none while it is closed.
    [[nodiscard]] AccountPopoverView *popover() const
    {
        return isAccountPopoverPresented() ? m_popover.data() : nullptr;
    }
    [[nodiscard]] UserAvatarView *avatar() const { return m_avatar; }
    /// The status dot's colour: green while a user is known.
    [[nodiscard]] QColor statusColor() const;

    /// Opens the menu (reporting that it was opened) or closes it.
    void toggleAccountPopover();

Q_SIGNALS:
    /// "Buy more credits" was chosen; the menu is already closed.
    void buyCreditsRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openPopover();
    void buyCredits();

    UserManager &m_userManager;
    AuthManager &m_authManager;
    AnalyticsClient &m_analytics;
    UserAvatarView *m_avatar = nullptr;
    QWidget *m_dot = nullptr;
    QPointer<AccountPopoverView> m_popover;
};

} // namespace lumvar
