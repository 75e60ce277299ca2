#pragma once

#include "ui/look/PanelButton.h"

#include <QColor>

namespace lumvar {

/// A button without chrome: one symbol centred in a square that is its whole hit area,
/// optionally on a circle.
class SymbolButton final : public PanelButton
{
    Q_OBJECT

public:
    SymbolButton(const QString &symbol, double symbolSize, const QColor &color, int side, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    /// A circle behind the symbol; an invalid colour draws none.
    void setCircleColor(const QColor &color);
    [[nodiscard]] QString symbol() const { return m_symbol; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    double m_symbolSize = 0.0;
    QColor m_color;
    QColor m_circle;
    int m_side = 0;
};

} // namespace lumvar
