#pragma once

#include <QColor>
#include <QObject>
#include <QRectF>

class QPainter;
class QWidget;

namespace lumvar {

/// The ring a control draws while it has the keyboard focus. It follows its widget's focus and
/// shows only when a key moved the focus there (Tab, Backtab or a shortcut), never after a click
/// nor because the control that had the focus went away; the widget calls `paint` last in its own
/// paint event.
class FocusRing final : public QObject
{
    Q_OBJECT

public:
    /// Watches `widget`, which owns the ring.
    explicit FocusRing(QWidget *widget);

    /// Whether the ring is to be drawn now.
    [[nodiscard]] bool isShown() const;
    /// Strokes the ring just inside `bounds`, with corners of `radius`.
    void paint(QPainter &painter, const QRectF &bounds, double radius) const;
    /// The same in another colour, for controls filled with the ring's own blue.
    void paint(QPainter &painter, const QRectF &bounds, double radius, const QColor &color) const;

    static constexpr double width = 2.0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_widget = nullptr;
    bool m_fromKeyboard = false;
};

} // namespace lumvar
