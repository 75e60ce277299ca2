#include "ui/shell/AccountRailButton.h"

#include "ui/shell/AccountPopoverView.h"
#include "ui/look/PanelLook.h"
#include "ui/shell/UserAvatarView.h"

#include "service/AnalyticsClient.h"
#include "service/UserManager.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace lumvar {

namespace {

constexpr int avatarSide = 26;
constexpr int dotSide = 8;
// Room between the rail and the menu that opens beside it.
constexpr int popoverGap = 8;

// The status dot, drawn over the avatar's bottom-trailing corner with a ring of the rail's
// colour around it.
class StatusDot final : public QWidget
{
public:
    explicit StatusDot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(dotSide + 2, dotSide + 2);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }
    [[nodiscard]] QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF dot(1, 1, dotSide, dotSide);
        painter.setBrush(m_color);
        painter.setPen(QPen(PanelLook::railBackground(), 1.5));
        painter.drawEllipse(dot);
    }

private:
    QColor m_color;
};

} // namespace

AccountRailButton::AccountRailButton(UserManager &userManager, AuthManager &authManager, AnalyticsClient &analytics,
                                     QWidget *parent)
    : PanelButton(parent)
    , m_userManager(userManager)
    , m_authManager(authManager)
    , m_analytics(analytics)
{
    setFixedSize(square, square);
    setToolTip(QStringLiteral("Account"));
    setAccessibleName(QStringLiteral("Account"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);

    // The avatar is centred; the dot sits on its bottom-trailing corner.
    const int origin = (square - avatarSide) / 2;
    m_avatar = new UserAvatarView(avatarSide, 10, this);
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_avatar->move(origin, origin);
    auto *dot = new StatusDot(this);
    dot->move(origin + avatarSide - dotSide - 1, origin + avatarSide - dotSide - 1);
    m_dot = dot;

    auto sync = [this, dot] {
        m_avatar->setUser(m_userManager.currentUser());
        dot->setColor(m_userManager.currentUser() ? PanelLook::onlineGreen() : PanelLook::secondaryText());
    };
    connect(&m_userManager, &UserManager::currentUserChanged, this, sync);
    sync();
    connect(this, &QAbstractButton::clicked, this, &AccountRailButton::toggleAccountPopover);
}

AccountRailButton::~AccountRailButton() = default;

QColor AccountRailButton::statusColor() const
{
    return static_cast<StatusDot *>(m_dot)->color();
}

void AccountRailButton::toggleAccountPopover()
{
    if (isAccountPopoverPresented()) {
        m_popover->close();
        return;
    }
    m_analytics.track(AnalyticsEvent::userMenuOpened());
    openPopover();
}

void AccountRailButton::openPopover()
{
    auto *menu = new AccountPopoverView(m_userManager, m_authManager, this);
    // A popup closes on any click outside it; that click must not reach the account button too,
    // or it would open the menu again at once.
    menu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAttribute(Qt::WA_NoMouseReplay);
    connect(menu, &AccountPopoverView::buyCreditsRequested, this, &AccountRailButton::buyCredits);
    m_popover = menu;
    menu->adjustSize();

    // The menu opens beside the rail, over the workspace, level with the button's bottom, and
    // stays on the screen.
    const QPoint anchor = mapToGlobal(QPoint(width() + (parentWidget() ? (parentWidget()->width() - x() - width()) : 0)
                                                 + popoverGap,
                                             height()));
    QRect frame(QPoint(anchor.x(), anchor.y() - menu->height()), menu->size());
    if (const QScreen *screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        frame.moveBottom(std::min(frame.bottom(), available.bottom()));
        frame.moveTop(std::max(frame.top(), available.top()));
        frame.moveRight(std::min(frame.right(), available.right()));
        frame.moveLeft(std::max(frame.left(), available.left()));
    }
    menu->move(frame.topLeft());
    menu->show();
}

void AccountRailButton::buyCredits()
{
    if (isAccountPopoverPresented())
        m_popover->close();
    Q_EMIT buyCreditsRequested();
}

void AccountRailButton::paintEvent(QPaintEvent *)
{
    // Everything else visible is drawn by the avatar and the dot.
    QPainter painter(this);
    paintFocusRing(painter, PanelLook::overlayRadius);
}

} // namespace lumvar
