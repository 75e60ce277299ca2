#pragma once

#include <QObject>

class QWidget;

namespace lumvar {

/// Keeps a value control inside a scrolling panel from taking the mouse wheel: the wheel always
/// passes on to the panel, which scrolls, whether or not the control has the focus (a click that
/// just chose a value gives it the focus, and the next turn of the wheel is meant for the panel).
/// The control changes by pointer and keys only, and the wheel gives it no focus either.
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
