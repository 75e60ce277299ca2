#include "ui/look/WheelGuard.h"

#include <QEvent>
#include <QWidget>

namespace lumvar {

void WheelGuard::install(QWidget *control)
{
    new WheelGuard(control);
}

WheelGuard::WheelGuard(QWidget *control)
    : QObject(control)
{
    if (control->focusPolicy() == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(this);
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        // Filtered but not accepted: the application hands the wheel on to the parents.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace lumvar
