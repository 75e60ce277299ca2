/*
 * Draws a fixed square button in three layers on each paint: an optional filled circle, the tinted
 * symbol centred over it, then the focus ring from PanelButton. The setters only store state and
 * call update(), so every change shows on the next paint.
 */
#include "ui/look/SymbolButton.h"

#include "ui/look/Symbol.h"

#include <QPainter>

namespace lumvar {

SymbolButton::SymbolButton(const QString &symbol, double symbolSize, const QColor &color, int side, QWidget *parent)
    : PanelButton(parent)
    , m_symbol(symbol)
    , m_symbolSize(symbolSize)
    , m_color(color)
    , m_side(side)
{
    // Fixed to the square, so the whole side-by-side area is the hit area and sizeHint reports the
    // same size.
    setFixedSize(side, side);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void SymbolButton::setSymbol(const QString &symbol)
{
    // An unchanged name skips the repaint.
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolButton::setCircleColor(const QColor &color)
{
    // An invalid colour stored here makes paintEvent skip the circle.
    m_circle = color;
    update();
}

QSize SymbolButton::sizeHint() const
{
    return {m_side, m_side};
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_circle.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_circle);
        painter.drawEllipse(QRectF(rect()));
    }
    // The image is rebuilt at the current device pixel ratio on each paint, so it stays sharp on
    // any screen.
    const int box = Symbol::boxFor(m_symbolSize);
    const QImage image = Symbol::image(m_symbol, box, m_color, devicePixelRatioF());
    // Centred in floating point: side 28 with box 16 puts the image at 6,6.
    painter.drawImage(QPointF((width() - box) / 2.0, (height() - box) / 2.0), image);
    paintFocusRing(painter, std::min(width(), height()) / 2.0);
}

} // namespace lumvar
