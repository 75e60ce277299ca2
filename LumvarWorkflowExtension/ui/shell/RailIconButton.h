#pragma once

#include "ui/look/PanelButton.h"


namespace lumvar {

/// One workspace button of the rail: a symbol in a 40-point square, filled and marked by a bar at
/// the rail's leading edge while selected. The widget spans the rail's width so the bar can sit
/// at the edge; only the square takes clicks.
class RailIconButton final : public PanelButton
{
    Q_OBJECT
public:
    static constexpr int square = 40;

    RailIconButton(const QString &symbol, const QString &help, int railWidth, QWidget *parent = nullptr);

    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] QString symbol() const { return m_symbol; }
    /// The clickable square, in the widget's coordinates.
    [[nodiscard]] QRect squareRect() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    [[nodiscard]] bool hitButton(const QPoint &pos) const override;

private:
    QString m_symbol;
    int m_railWidth = 0;
    bool m_selected = false;
};

} // namespace lumvar
