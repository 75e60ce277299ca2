#pragma once

#include <QAbstractButton>

namespace lumvar {

class FocusRing;

/// A button drawn by the panel itself. Space and Enter press it from the keyboard, and it shows
/// the focus ring while it has the keyboard focus; subclasses draw the ring last with
/// `paintFocusRing`.
class PanelButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PanelButton(QWidget *parent = nullptr);

    [[nodiscard]] const FocusRing &focusRing() const { return *m_focusRing; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    /// The ring just inside `bounds` (the whole button when empty).
    void paintFocusRing(QPainter &painter, double radius, const QRectF &bounds = {}) const;
    /// The same in another colour, for buttons filled with the ring's blue.
    void paintFocusRing(QPainter &painter, double radius, const QColor &color, const QRectF &bounds = {}) const;

private:
    FocusRing *m_focusRing = nullptr;
};

} // namespace lumvar
