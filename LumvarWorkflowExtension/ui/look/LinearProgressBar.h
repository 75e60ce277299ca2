#pragma once

#include <QColor>
#include <QWidget>

namespace lumvar {

/// A thin determinate bar: `value` of 1.0, drawn in `tint` over a faint track.
class LinearProgressBar final : public QWidget
{
    Q_OBJECT

public:
    explicit LinearProgressBar(const QColor &tint, QWidget *parent = nullptr);

    /// Clamped into 0…1; a value that is not a number shows an empty bar.
    void setValue(double value);
    [[nodiscard]] double value() const { return m_value; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_tint;
    double m_value = 0.0;
};

} // namespace lumvar
