#pragma once

#include <QTimer>
#include <QWidget>

namespace lumvar {

/// Diagonal stripes with a highlight band sweeping across once every 1.2 s, redrawn at about the
/// display's rate while shown.
class ShimmerStripes final : public QWidget
{
    Q_OBJECT

public:
    explicit ShimmerStripes(QWidget *parent = nullptr);

    static constexpr double period = 1.2;

    /// The sweep's phase for a moment: seconds since 1 January 2001 UTC, modulo the period.
    [[nodiscard]] static double phaseAt(qint64 msecsSinceEpoch);
    /// Draws the stripes at `phase` into `area`.
    static void paint(QPainter &painter, const QRectF &area, double phase);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_frames;
};

} // namespace lumvar
