#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace lumvar {

/// Diagonal stripes with a highlight band sweeping across once every 1.2 s, redrawn at about the
/// display's rate while shown.
///
/// The stripes only slide, so they are drawn once per size into a layer and each frame is a few
/// whole-image operations: a fill, the layer at its offset, the band and the rounded, faded
/// outline. Drawing the twenty shapes through a rounded clip at every frame took several
/// milliseconds of the GUI thread, sixty times a second, for as long as a generation ran.
class ShimmerStripes final : public QWidget
{
    Q_OBJECT

public:
    explicit ShimmerStripes(QWidget *parent = nullptr);

    static constexpr double period = 1.2;
    /// The whole picture's opacity over the frame beneath.
    static constexpr double opacity = 0.72;

    /// The sweep's phase for a moment: seconds since 1 January 2001 UTC, modulo the period.
    [[nodiscard]] static double phaseAt(qint64 msecsSinceEpoch);
    /// Draws the stripes at `phase` into `area`, at full opacity and without rounded corners.
    static void paint(QPainter &painter, const QRectF &area, double phase);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    /// The stripes at rest, drawn for an area `height` logical pixels tall at `ratio`.
    class StripeLayer
    {
    public:
        StripeLayer(double height, qreal ratio);
        /// Draws the stripes moved `travel` to the right, as the sweep places them.
        void draw(QPainter &painter, const QRectF &area, double travel) const;

    private:
        QImage m_image;
        double m_firstStripeX = 0;
    };

    static void paint(QPainter &painter, const QRectF &area, double phase, const StripeLayer &stripes);
    void prepare(QSize devicePixels, qreal ratio);

    QTimer m_frames;
    std::optional<StripeLayer> m_stripes;
    /// The rounded outline at the picture's opacity, applied to each frame.
    QImage m_mask;
    QImage m_canvas;
};

} // namespace lumvar
