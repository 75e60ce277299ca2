#pragma once

#include <QObject>

class QWidget;

namespace lumvar {

/// Keeps a value control inside a scrolling panel from taking the mouse wheel: unless the
/// control has the keyboard focus, the wheel passes on to the panel, which scrolls. The wheel
/// no longer gives such a control the focus either.
class WheelGuard final : public QObject
{
    Q_OBJECT

public:
    /// Guards `control`; the guard belongs to it.
    static void install(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WheelGuard(QWidget *control);
};

} // namespace lumvar
