/*
 * A section card: its vertical layout holds the content 12 in from each edge, and every repaint
 * draws the card look across the whole widget beneath the children.
 */
#include "ui/look/PanelCard.h"

#include "ui/look/PanelLook.h"

#include <QPainter>
#include <QVBoxLayout>

namespace lumvar {

PanelCard::PanelCard(QWidget *parent)
    : QWidget(parent)
{
    // Takes all the width offered, but only its preferred height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(inset, inset, inset, inset);
    m_layout->setSpacing(0);
}

void PanelCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PanelLook::paintCard(painter, QRectF(rect()));
}

} // namespace lumvar
