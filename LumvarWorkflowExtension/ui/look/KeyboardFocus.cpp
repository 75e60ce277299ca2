/*
 * Marks the stretch during which the keyboard is being handled, so that focus moves can be told
 * apart. One filter object per application sets a flag when a key press, shortcut override or
 * shortcut arrives, and queues a call that clears it when the event loop next runs posted events.
 * movedByKeys accepts Tab, Backtab and shortcut reasons only while the flag is set. follow makes
 * the filter lazily.
 */
#include "ui/look/KeyboardFocus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>

namespace lumvar {

namespace {

/// Watches every event for keys; one per application, going with it.
class KeyWatch final : public QObject
{
public:
    explicit KeyWatch(QCoreApplication *application)
        : QObject(application)
    {
        // Parented to the application, so it is destroyed with it; the QPointer then turns null
        // and follow can make a new one.
        application->installEventFilter(this);
    }

    [[nodiscard]] bool isHandlingKeys() const { return m_handlingKeys; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
            // Only the first key in a turn queues the reset; further keys before the loop turns
            // share it.
            if (!m_handlingKeys) {
                m_handlingKeys = true;
                // Whatever the key does to the focus it does before the loop turns again.
                QMetaObject::invokeMethod(this, [this] { m_handlingKeys = false; }, Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_handlingKeys = false;
};

QPointer<KeyWatch> &keyWatch()
{
    static QPointer<KeyWatch> watch;
    return watch;
}

} // namespace

void KeyboardFocus::follow()
{
    // Without an application nothing is made, and isHandlingKeys stays false.
    if (!keyWatch() && QCoreApplication::instance())
        keyWatch() = new KeyWatch(QCoreApplication::instance());
}

bool KeyboardFocus::isHandlingKeys()
{
    return keyWatch() && keyWatch()->isHandlingKeys();
}

bool KeyboardFocus::movedByKeys(const QFocusEvent &event)
{
    const Qt::FocusReason reason = event.reason();
    const bool keyReason =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    // Both are needed: a Tab reason while no key is being handled, as when a timer hides the
    // focused control, gives false.
    return keyReason && isHandlingKeys();
}

} // namespace lumvar
