/*
 * Builds a borderless button from a link-coloured label and an arrow symbol. A click or a keyboard
 * activation opens the stored URL through the desktop services, then runs the optional callback.
 */
#include "ui/controls/ExternalTextLink.h"

#include "ui/look/PanelLook.h"
#include "ui/look/Symbol.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace lumvar {

ExternalTextLink::ExternalTextLink(const QString &title, const QUrl &url, std::function<void()> onOpen,
                                   QWidget *parent)
    : PanelButton(parent)
    , m_url(url)
    , m_onOpen(std::move(onOpen))
{
    setCursor(Qt::PointingHandCursor);
    // Tab focus only, so clicking the link does not take focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QFont font = PanelLook::font(PanelLook::statusSize, QFont::Medium);
    auto *layout = new QHBoxLayout(this);
    // Room for the focus ring around the text.
    layout->setContentsMargins(3, 2, 3, 2);
    layout->setSpacing(3);
    m_title = new QLabel(title, this);
    // Plain text, so a title containing markup is shown literally.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(font);
    // The label ignores the mouse so presses land on the button itself.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    PanelLook::setTextColor(*m_title, PanelLook::linkBlue());
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    layout->addWidget(new SymbolView(QStringLiteral("arrow.up.right"), PanelLook::statusSize, PanelLook::linkBlue(), this),
                      0, Qt::AlignVCenter);
    setAccessibleName(title);
    connect(this, &QAbstractButton::clicked, this, &ExternalTextLink::open);
}

void ExternalTextLink::setTitle(const QString &title)
{
    m_title->setText(title);
    // The accessible name follows the visible title.
    setAccessibleName(title);
}

void ExternalTextLink::setUrl(const QUrl &url)
{
    // Only the next open uses the new address; nothing is redrawn.
    m_url = url;
}

void ExternalTextLink::setOnOpen(std::function<void()> onOpen)
{
    m_onOpen = std::move(onOpen);
}

QString ExternalTextLink::title() const
{
    return m_title->text();
}

void ExternalTextLink::paintEvent(QPaintEvent *)
{
    // The label and the arrow draw themselves, inside the ring's room.
    QPainter painter(this);
    // A radius of 4 keeps the ring's corners small around the text.
    paintFocusRing(painter, 4);
}

void ExternalTextLink::open()
{
    // A refused open is not reported; the callback runs either way.
    QDesktopServices::openUrl(m_url);
    if (m_onOpen)
        m_onOpen();
}

} // namespace lumvar
