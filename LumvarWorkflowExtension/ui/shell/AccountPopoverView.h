#pragma once

#include "async/CancelToken.h"

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace lumvar {

class AuthManager;
class Spinner;
class UserAvatarView;
class UserManager;

/// The account menu: who is signed in, the credit balance (read again each time the menu is
/// shown), "Buy more credits" and "Sign out". Main thread only.
class AccountPopoverView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int menuWidth = 280;

    /// The managers must outlive the menu.
    AccountPopoverView(UserManager &userManager, AuthManager &authManager, QWidget *parent = nullptr);
    ~AccountPopoverView() override;

    [[nodiscard]] bool isSigningOut() const { return m_isSigningOut; }

    /// Signs out once, however often it is asked meanwhile.
    void signOut();

    // What the menu shows, for tests and accessibility.
    [[nodiscard]] QString nameText() const;
    [[nodiscard]] QString detailText() const;
    /// The balance as shown: digits, "—", or empty while the spinner turns.
    [[nodiscard]] QString creditsText() const;
    [[nodiscard]] bool showsCreditsSpinner() const;
    [[nodiscard]] UserAvatarView *avatar() const { return m_avatar; }
    [[nodiscard]] QAbstractButton *buyCreditsButton() const { return m_buyCredits; }
    /// None while no user is signed in.
    [[nodiscard]] QAbstractButton *signOutButton() const;

Q_SIGNALS:
    void buyCreditsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateIdentity();
    void updateCredits();
    void setSigningOut(bool signingOut);

    UserManager &m_userManager;
    AuthManager &m_authManager;
    UserAvatarView *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_detail = nullptr;
    QLabel *m_credits = nullptr;
    Spinner *m_creditsSpinner = nullptr;
    QAbstractButton *m_buyCredits = nullptr;
    QWidget *m_signOutSection = nullptr;
    QAbstractButton *m_signOut = nullptr;
    bool m_isSigningOut = false;
    // The balance read started when the menu was last shown; it ends with the menu.
    CancelToken m_creditRefresh;
};

} // namespace lumvar
