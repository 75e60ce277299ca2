/*
 * Draws one rail button across the full rail width but takes clicks only inside the centred
 * square, so the selection bar can be painted outside the square near the rail's edge. setSelected
 * repaints only on a real change. paintEvent draws the fill and bar while selected, then the
 * tinted symbol and the focus ring.
 */
#include "ui/shell/RailIconButton.h"

#include "ui/look/PanelLook.h"
#include "ui/look/Symbol.h"

#include <QPainter>

namespace lumvar {

RailIconButton::RailIconButton(const QString &symbol, const QString &help, int railWidth, QWidget *parent)
    : PanelButton(parent)
    , m_symbol(symbol)
    , m_railWidth(railWidth)
{
    setFixedSize(railWidth, square);
    setToolTip(help.toHtmlEscaped());
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void RailIconButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QRect RailIconButton::squareRect() const
{
    // The square is centred across the rail. With the rail's width of 60 and the 40-point square,
    // it spans x 10 to 50.
    return {(m_railWidth - square) / 2, 0, square, square};
}

QSize RailIconButton::sizeHint() const
{
    return {m_railWidth, square};
}

bool RailIconButton::hitButton(const QPoint &pos) const
{
    return squareRect().contains(pos);
}

void RailIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(squareRect());
    if (m_selected) {
        painter.fillPath(PanelLook::roundedRect(box, PanelLook::overlayRadius), PanelLook::railSelectedFill());
        // The bar starts at the square's leading edge, moved 10 points further out.
        const QRectF bar(box.left() - 10, box.center().y() - 11, 3, 22);
        // With the square at x 10, the bar's left edge is at 0, the widget's own edge. It is 3
        // wide and 22 tall, centred on the square.
        painter.fillPath(PanelLook::roundedRect(bar, PanelLook::selectionBarRadius), PanelLook::railAccent());
    }
    const int symbolBox = Symbol::boxFor(16);
    const QColor color = m_selected ? PanelLook::primaryText() : PanelLook::secondaryText();
    painter.drawImage(QPointF(box.center().x() - symbolBox / 2.0, box.center().y() - symbolBox / 2.0),
                      Symbol::image(m_symbol, symbolBox, color, devicePixelRatioF()));
    paintFocusRing(painter, PanelLook::overlayRadius, box);
}

} // namespace lumvar
