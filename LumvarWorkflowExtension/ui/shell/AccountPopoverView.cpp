/*
 * Builds the account menu: who is signed in, the credit balance, a row to buy credits and a
 * sign-out row that exists only while a user is signed in. The user manager's signals drive
 * updateIdentity and updateCredits, and both run once in the constructor so the menu is filled
 * before it is shown. Each showing starts a credit read under its own CancelToken, which hiding or
 * destroying the menu cancels. Sign-out runs as a coroutine through spawn with the auth manager as
 * its context, so it goes on even if this menu is destroyed, and a QPointer guards the menu before
 * it is touched afterwards.
 */
#include "ui/shell/AccountPopoverView.h"

#include "ui/look/FocusOrder.h"
#include "ui/look/PanelButton.h"
#include "ui/look/PanelLook.h"
#include "ui/look/Spinner.h"
#include "ui/look/Symbol.h"
#include "ui/shell/UserAvatarView.h"

#include "async/Spawn.h"
#include "service/AuthManager.h"
#include "service/UserManager.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace lumvar {

namespace {

// A full-width row of the menu: a symbol (or a spinner in its place) and a title, all of it
// clickable.
class MenuRowButton final : public PanelButton
{
public:
    MenuRowButton(const QString &symbol, const QString &title, const QFont &font, const QColor &color,
                  QMargins padding, QWidget *parent)
        : PanelButton(parent)
        , m_symbol(symbol)
        , m_color(color)
        , m_padding(padding)
    {
        setText(title);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_spinner = new Spinner(symbolBox(), this);
        // The spinner is laid over the symbol box, so passing mouse events through keeps the whole
        // row clickable while it turns.
        m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_spinner->hide();
    }

    // Busy swaps the symbol for the spinner; the repaint is what drops the symbol image, since
    // paintEvent draws it only when not busy.
    void setBusy(bool busy)
    {
        m_busy = busy;
        m_spinner->setVisible(busy);
        update();
    }
    [[nodiscard]] bool isBusy() const { return m_busy; }

    [[nodiscard]] QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Height is the taller of the text line and the symbol box, plus vertical padding: with a
        // 17 px line, a 16 px box and padding 8 above and below, it is 33. Width adds left
        // padding, box, spacing, text advance and right padding.
        const int height = std::max(metrics.height(), symbolBox()) + m_padding.top() + m_padding.bottom();
        return {m_padding.left() + symbolBox() + spacing + metrics.horizontalAdvance(text()) + m_padding.right(), height};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A disabled row, such as sign-out while it runs, is drawn at 0.6 opacity. Opacity goes
        // back to 1.0 before the focus ring so the ring is never faded.
        painter.setOpacity(isEnabled() ? 1.0 : 0.6);
        const int box = symbolBox();
        const QRect symbolRect(m_padding.left(), (height() - box) / 2, box, box);
        // The spinner's geometry is set at each paint, so it follows resizes and the vertical
        // centring of the box.
        m_spinner->setGeometry(symbolRect);
        if (!isBusy())
            painter.drawImage(symbolRect.topLeft(), Symbol::image(m_symbol, box, m_color, devicePixelRatioF()));
        painter.setPen(m_color);
        painter.setFont(font());
        // QRect::right() is left + width − 1, hence the +1. With left padding 9 and a 16 px box,
        // the box spans 9 to 24 and the text starts at 24 + 1 + 8 = 33. The width subtracts the
        // same amounts and the right padding.
        const QRect textRect(symbolRect.right() + 1 + spacing, 0, width() - symbolRect.right() - spacing - m_padding.right(),
                             height());
        painter.drawText(textRect, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, text());
        painter.setOpacity(1.0);
        paintFocusRing(painter, PanelLook::frameRadius);
    }

private:
    static constexpr int spacing = 8;
    [[nodiscard]] int symbolBox() const { return Symbol::boxFor(QFontInfo(font()).pixelSize()); }

    QString m_symbol;
    QColor m_color;
    QMargins m_padding;
    Spinner *m_spinner = nullptr;
    bool m_busy = false;
};

class Divider final : public QWidget
{
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    // A one-pixel white line at alpha 26 of 255 separates the menu's sections.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(255, 255, 255, 26)); }
};

QLabel *makeLabel(const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text, so a display name or email address is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    PanelLook::setTextColor(*label, color);
    return label;
}

} // namespace

AccountPopoverView::AccountPopoverView(UserManager &userManager, AuthManager &authManager, QWidget *parent)
    : QWidget(parent)
    , m_userManager(userManager)
    , m_authManager(authManager)
{
    new FocusOrder(this);
    setFixedWidth(menuWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *identity = new QWidget(this);
    auto *identityLayout = new QHBoxLayout(identity);
    identityLayout->setContentsMargins(14, 14, 14, 14);
    identityLayout->setSpacing(11);
    m_avatar = new UserAvatarView(38, 14, identity);
    identityLayout->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_name = makeLabel(PanelLook::font(13, QFont::DemiBold), PanelLook::primaryText(), identity);
    m_detail = makeLabel(PanelLook::font(PanelLook::statusSize), PanelLook::secondaryText(), identity);
    // Wrapping lets a long name or address grow the menu's height, since its width is fixed.
    m_name->setWordWrap(true);
    m_detail->setWordWrap(true);
    lines->addWidget(m_name);
    lines->addWidget(m_detail);
    identityLayout->addLayout(lines, 1);
    layout->addWidget(identity);

    layout->addWidget(new Divider(this));

    auto *creditsRow = new QWidget(this);
    auto *creditsLayout = new QHBoxLayout(creditsRow);
    creditsLayout->setContentsMargins(14, 14, 14, 14);
    QLabel *creditsTitle = makeLabel(PanelLook::rowLabelFont(), PanelLook::secondaryText(), creditsRow);
    creditsTitle->setText(QStringLiteral("Credits remaining"));
    // The title and the balance are bottom-aligned so the smaller title sits level with the larger
    // number.
    creditsLayout->addWidget(creditsTitle, 0, Qt::AlignBottom);
    creditsLayout->addStretch(1);
    m_credits = makeLabel(PanelLook::font(16, QFont::DemiBold), PanelLook::primaryText(), creditsRow);
    creditsLayout->addWidget(m_credits, 0, Qt::AlignBottom);
    m_creditsSpinner = new Spinner(16, creditsRow);
    creditsLayout->addWidget(m_creditsSpinner, 0, Qt::AlignVCenter);
    // The row keeps the balance's height while the spinner stands in for it.
    creditsRow->setFixedHeight(m_credits->sizeHint().height() + 28);
    layout->addWidget(creditsRow);

    layout->addWidget(new Divider(this));

    auto *actions = new QWidget(this);
    auto *actionsLayout = new QVBoxLayout(actions);
    actionsLayout->setContentsMargins(6, 6, 6, 6);
    actionsLayout->setSpacing(2);
    m_buyCredits = new MenuRowButton(QStringLiteral("sparkles"), QStringLiteral("Buy more credits"),
                                     PanelLook::font(PanelLook::bodySize), PanelLook::primaryText(), QMargins(9, 8, 9, 8),
                                     actions);
    // Buying is left to whoever listens; the menu only forwards the click.
    connect(m_buyCredits, &QAbstractButton::clicked, this, &AccountPopoverView::buyCreditsRequested);
    actionsLayout->addWidget(m_buyCredits);
    layout->addWidget(actions);

    m_signOutSection = new QWidget(this);
    auto *signOutLayout = new QVBoxLayout(m_signOutSection);
    signOutLayout->setContentsMargins(0, 0, 0, 0);
    signOutLayout->setSpacing(0);
    signOutLayout->addWidget(new Divider(m_signOutSection));
    m_signOut = new MenuRowButton(QStringLiteral("power"), QStringLiteral("Sign out"),
                                  PanelLook::font(PanelLook::bodySize, QFont::Medium), PanelLook::errorRed(),
                                  QMargins(15, 11, 15, 11), m_signOutSection);
    connect(m_signOut, &QAbstractButton::clicked, this, &AccountPopoverView::signOut);
    signOutLayout->addWidget(m_signOut);
    layout->addWidget(m_signOutSection);

    connect(&m_userManager, &UserManager::currentUserChanged, this, &AccountPopoverView::updateIdentity);
    connect(&m_userManager, &UserManager::creditsChanged, this, &AccountPopoverView::updateCredits);
    // The spinner depends on both the balance and the loading flag, so a change of either redraws
    // the row.
    connect(&m_userManager, &UserManager::isLoadingCreditsChanged, this, &AccountPopoverView::updateCredits);
    updateIdentity();
    updateCredits();
}

AccountPopoverView::~AccountPopoverView()
{
    // Stops the read that the current showing started, so it does not run on for a menu that no
    // longer exists.
    m_creditRefresh.cancel();
}

QString AccountPopoverView::nameText() const
{
    return m_name->text();
}

QString AccountPopoverView::detailText() const
{
    return m_detail->text();
}

QString AccountPopoverView::creditsText() const
{
    // While the spinner stands in, the balance label is hidden and this reports an empty string
    // rather than the dash.
    return m_credits->isHidden() ? QString() : m_credits->text();
}

bool AccountPopoverView::showsCreditsSpinner() const
{
    return !m_creditsSpinner->isHidden();
}

QAbstractButton *AccountPopoverView::signOutButton() const
{
    // Null while signed out, because the section holding the button is then hidden.
    return m_signOutSection->isHidden() ? nullptr : m_signOut;
}

void AccountPopoverView::signOut()
{
    // Repeated clicks during a running sign-out are ignored; the button is disabled as well.
    if (m_isSigningOut)
        return;
    setSigningOut(true);
    // Signing out replaces the whole signed-in screen, this menu included; the sign-out belongs to
    // the session and finishes regardless.
    QPointer<AccountPopoverView> menu(this);
    AuthManager *auth = &m_authManager;
    spawn(
        auth,
        [menu, auth]() -> QCoro::Task<void> {
            QCoro::Task<void> signingOut = auth->signOut();
            co_await std::move(signingOut);
            // The QPointer turns null if the menu was destroyed while the sign-out ran, so nothing
            // is called on a deleted widget.
            if (menu)
                menu->setSigningOut(false);
        },
        "sign-out");
}

void AccountPopoverView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The balance may have changed on the service since it was last read. The read belongs to
    // this showing of the menu: left running after it closes, it would make the refresh after a
    // purchase find one under way and do nothing, leaving the old balance on screen.
    m_creditRefresh.cancel();
    // A fresh token for each showing. The coroutine gets its own copy, so a later showing
    // replacing the member cannot affect a read already under way.
    m_creditRefresh = CancelToken();
    UserManager *users = &m_userManager;
    CancelToken token = m_creditRefresh;
    spawn(
        this,
        [users, token]() -> QCoro::Task<void> {
            QCoro::Task<void> refresh = users->refreshCredits(token);
            co_await std::move(refresh);
        },
        "credit refresh");
}

void AccountPopoverView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding ends this showing's read, as the comment in showEvent explains.
    m_creditRefresh.cancel();
}

void AccountPopoverView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PanelLook::cardFill());
    if (isWindow()) {
        // As a window of its own the menu needs an edge against whatever lies behind it.
        painter.setPen(QColor(255, 255, 255, 26));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void AccountPopoverView::updateIdentity()
{
    const std::optional<CurrentUser> &user = m_userManager.currentUser();
    m_avatar->setUser(user);
    m_name->setText(user ? user->displayName() : QStringLiteral("Not signed in"));
    m_detail->setText(user ? user->email : QStringLiteral("Use Ver Ezade Zadaz to sign in"));
    // The section is shown only for a signed-in user. adjustSize refits the height to the wrapped
    // texts and to the section appearing or vanishing.
    m_signOutSection->setVisible(user.has_value());
    adjustSize();
}

void AccountPopoverView::updateCredits()
{
    const std::optional<std::int64_t> credits = m_userManager.credits();
    // The spinner shows only when no balance is known and one is loading. A known balance stays on
    // screen during a refresh; no balance and no load shows a dash in the secondary colour.
    const bool spinning = !credits && m_userManager.isLoadingCredits();
    m_creditsSpinner->setVisible(spinning);
    m_credits->setVisible(!spinning);
    if (credits) {
        m_credits->setText(QString::number(*credits));
        PanelLook::setTextColor(*m_credits, PanelLook::primaryText());
    } else {
        m_credits->setText(QStringLiteral("—"));
        PanelLook::setTextColor(*m_credits, PanelLook::secondaryText());
    }
}

void AccountPopoverView::setSigningOut(bool signingOut)
{
    m_isSigningOut = signingOut;
    m_signOut->setEnabled(!signingOut);
    // The cast holds because m_signOut is always constructed as a MenuRowButton.
    static_cast<MenuRowButton *>(m_signOut)->setBusy(signingOut);
}

} // namespace lumvar
