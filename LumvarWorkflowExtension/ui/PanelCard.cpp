#include "ui/PanelCard.h"

#include "ui/PanelLook.h"

#include <QPainter>
#include <QVBoxLayout>

namespace lumvar {

PanelCard::PanelCard(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(inset, inset, inset, inset);
    m_layout->setSpacing(0);
}

void PanelCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    painter.fillPath(PanelLook::roundedRect(bounds, PanelLook::cardRadius), PanelLook::cardFill());
    // A 1-pt stroke centred on the card's edge would lose its outer half to the widget's bounds;
    // half a pixel in, it shows whole on all four sides.
    painter.setPen(QPen(PanelLook::cardBorder(), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(PanelLook::roundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), PanelLook::cardRadius - 0.5));
}

} // namespace lumvar
