/*
 * Builds a tool panel's header: a bold title label above a word-wrapping subtitle label, 4 apart
 * and with no outer margins, each given its font and colour through the panel's look helpers.
 */
#include "ui/look/PanelHeader.h"

#include "ui/look/PanelLook.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lumvar {

PanelHeader::PanelHeader(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_title = new QLabel(title, this);
    // Plain text, so markup characters in a title show as written.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(PanelLook::font(PanelLook::panelTitleSize, QFont::Bold));
    PanelLook::setTextColor(*m_title, PanelLook::primaryText());
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    m_subtitle->setFont(PanelLook::font(PanelLook::panelSubtitleSize));
    PanelLook::setTextColor(*m_subtitle, PanelLook::tertiaryText());
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
}

} // namespace lumvar
