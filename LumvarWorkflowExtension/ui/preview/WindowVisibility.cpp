#include "ui/preview/WindowVisibility.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace lumvar {

WindowVisibility::WindowVisibility(QWidget *widget)
    : QObject(widget)
    , m_widget(widget)
{
    m_widget->installEventFilter(this);
    follow();
}

bool WindowVisibility::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget) {
        // Shown or moved into another window: the window to watch may have changed.
        if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
            follow();
    } else if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            // The native window may be made only now.
            follow();
            break;
        default:
            break;
        }
    } else if (watched == m_handle && event->type() == QEvent::Expose) {
        // Judged once the event has been taken in, whichever way round the platform updates
        // `isExposed` and delivers the event.
        QMetaObject::invokeMethod(this, &WindowVisibility::reconsider, Qt::QueuedConnection);
    }
    return false;
}

void WindowVisibility::follow()
{
    QWidget *window = m_widget->window();
    if (window != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        m_window->installEventFilter(this);
    }
    QWindow *handle = m_window->windowHandle();
    if (handle != m_handle) {
        if (m_handle)
            m_handle->removeEventFilter(this);
        m_handle = handle;
        if (m_handle)
            m_handle->installEventFilter(this);
    }
    reconsider();
}

void WindowVisibility::reconsider()
{
    if (!m_window)
        return;
    // The widget's own state is asked too: it tells of a minimise before the native window does.
    const bool minimised = m_window->isMinimized() || (m_handle && (m_handle->windowStates() & Qt::WindowMinimized));
    const bool outOfSight = m_handle && m_handle->isVisible() && (minimised || !m_handle->isExposed());
    if (outOfSight == m_outOfSight)
        return;
    m_outOfSight = outOfSight;
    Q_EMIT outOfSightChanged(m_outOfSight);
}

} // namespace lumvar
