/*
 * Base for the panel's painted buttons: each owns a FocusRing and is also pressed by Enter and
 * Return. Subclasses call paintFocusRing last in their paint event; empty bounds mean the whole
 * widget.
 */
#include "ui/look/PanelButton.h"

#include "ui/look/FocusRing.h"

#include <QKeyEvent>

namespace lumvar {

PanelButton::PanelButton(QWidget *parent)
    : QAbstractButton(parent)
    , m_focusRing(new FocusRing(this))
{
}

void PanelButton::keyPressEvent(QKeyEvent *event)
{
    // Space is handled by the base; Enter presses the focused button as well.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only a bare Enter or Return (the keypad modifier is allowed) that is not auto-repeated; it
    // is accepted even when disabled, so it does not reach the parent.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !event->isAutoRepeat()) {
        if (isEnabled())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PanelButton::paintFocusRing(QPainter &painter, double radius, const QRectF &bounds) const
{
    m_focusRing->paint(painter, bounds.isEmpty() ? QRectF(rect()) : bounds, radius);
}

void PanelButton::paintFocusRing(QPainter &painter, double radius, const QColor &color, const QRectF &bounds) const
{
    m_focusRing->paint(painter, bounds.isEmpty() ? QRectF(rect()) : bounds, radius, color);
}

} // namespace lumvar
