#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace lumvar {

/// Whether the window a widget sits in is out of sight: shown, but minimised or not exposed (on
/// X11 a minimised window is unmapped; a window on another desktop may be too). A window never
/// shown, or hidden, is not counted as out of sight: nothing was put away from an editor's eyes.
///
/// Follows the widget into whichever top-level window it is shown in. Main thread only.
class WindowVisibility final : public QObject
{
    Q_OBJECT
public:
    explicit WindowVisibility(QWidget *widget);

    [[nodiscard]] bool isOutOfSight() const { return m_outOfSight; }

Q_SIGNALS:
    void outOfSightChanged(bool outOfSight);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void reconsider();

    QWidget *m_widget;
    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
    bool m_outOfSight = false;
};

} // namespace lumvar
