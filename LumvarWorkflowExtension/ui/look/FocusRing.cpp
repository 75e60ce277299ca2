/*
 * Draws a control's focus ring only when keys moved the focus there. The constructor starts
 * KeyboardFocus and filters the widget's focus events; each FocusIn records whether a key moved
 * the focus, and each FocusIn and FocusOut repaints the widget. isShown combines that flag with
 * the widget's current focus.
 */
#include "ui/look/FocusRing.h"

#include "ui/look/KeyboardFocus.h"
#include "ui/look/PanelLook.h"

#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

namespace lumvar {

FocusRing::FocusRing(QWidget *widget)
    : QObject(widget)
    , m_widget(widget)
{
    // Must run before the first key press, or movedByKeys cannot tell key moves apart.
    KeyboardFocus::follow();
    widget->installEventFilter(this);
}

bool FocusRing::isShown() const
{
    // The flag is not cleared on FocusOut; hasFocus hides the ring instead.
    return m_fromKeyboard && m_widget->hasFocus();
}

void FocusRing::paint(QPainter &painter, const QRectF &bounds, double radius) const
{
    paint(painter, bounds, radius, PanelLook::focusRing());
}

void FocusRing::paint(QPainter &painter, const QRectF &bounds, double radius, const QColor &color) const
{
    if (!isShown())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width));
    // Insetting by half the pen keeps the stroke inside bounds: width 2 gives an inset of 1, so a
    // radius of 8 becomes 7, and a radius under 1 becomes 0.
    const double inset = width / 2.0;
    painter.drawPath(PanelLook::roundedRect(bounds.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset)));
    painter.restore();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (event->type() == QEvent::FocusIn) {
            // Coming back to the window or out of a popup keeps whatever the focus had before;
            // the focus passed on from a control that went away shows none.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                m_fromKeyboard = KeyboardFocus::movedByKeys(*static_cast<QFocusEvent *>(event));
        }
        // Repainting on both events makes the ring appear and disappear.
        m_widget->update();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace lumvar
