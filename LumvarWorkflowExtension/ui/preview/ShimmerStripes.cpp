/*
 * Paints the shimmer: a dark fill, a row of faint slanted stripes and a brighter gradient band,
 * both slid sideways by a phase read from the wall clock, then cut to the frame's rounded corners
 * and faded. The stripes are rasterised once into a layer that is copied at each frame. The widget
 * keeps that layer, a canvas and a mask at its device-pixel size, and rebuilds them only when the
 * size or pixel ratio changes. A 16 ms timer repaints only while the widget is shown.
 */
#include "ui/preview/ShimmerStripes.h"

#include "ui/look/PanelLook.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace lumvar {

namespace {
constexpr qint64 referenceDateMsecs = 978307200000; // 2001-01-01T00:00:00Z
constexpr int stripeCount = 18;
constexpr double stripeWidth = 18;
constexpr double stripeSpacing = 30;
constexpr double stripeAngle = 24;
const QColor background = QColor::fromRgbF(0.10f, 0.14f, 0.20f);

/// How far a stripe reaches left and right of its centre line, once turned; whole pixels, so a
/// stripe copied to a whole pixel lands where it would have been drawn.
double stripeReach(double height)
{
    const double angle = stripeAngle * std::numbers::pi / 180.0;
    // Horizontal half-extent of the turned rectangle, which is stripeWidth wide and 1.6 × height
    // long, plus two pixels. For height 100: 9·cos 24° + 80·sin 24° ≈ 40.8, ceiled to 41, then 43.
    return std::ceil(stripeWidth / 2 * std::cos(angle) + 0.8 * height * std::sin(angle)) + 2;
}

double travelAt(double width, double phase)
{
    // Linear in phase, from 0.4 × width left of centre at phase 0 to 1.2 × width right of it at a
    // full period. For width 200 at half a period: 0.5 · 1.6 · 200 − 80 = 80.
    return (phase / ShimmerStripes::period) * width * 1.6 - 0.4 * width;
}
} // namespace

ShimmerStripes::StripeLayer::StripeLayer(double height, qreal ratio)
{
    const double reach = stripeReach(height);
    m_firstStripeX = reach;
    // Room for the first stripe's left reach, seventeen spacings and the last stripe's right
    // reach. With reach 43 that is 86 + 510 = 596 logical pixels.
    const QSizeF logical(2 * reach + (stripeCount - 1) * stripeSpacing, height);
    m_image = QImage((logical * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(ratio);
    m_image.fill(Qt::transparent);
    // The stripes are alike: one is rasterised and copied along. Antialiasing all eighteen long
    // outlines cost the GUI thread several milliseconds when a generation started.
    QImage stripe((QSizeF(2 * reach, height) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    stripe.setDevicePixelRatio(ratio);
    stripe.fill(Qt::transparent);
    {
        QPainter painter(&stripe);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.055f));
        // Turning about the tile's centre keeps the rotated rectangle within reach on either side.
        painter.translate(reach, height / 2);
        painter.rotate(stripeAngle);
        painter.drawRect(QRectF(-stripeWidth / 2, -0.8 * height, stripeWidth, 1.6 * height));
    }
    QPainter painter(&m_image);
    for (int i = 0; i < stripeCount; ++i)
        painter.drawImage(QPointF(i * stripeSpacing, 0), stripe);
}

void ShimmerStripes::StripeLayer::draw(QPainter &painter, const QRectF &area, double travel) const
{
    // The first stripe's centre sits at the area's centre moved by the sweep.
    const double x = area.center().x() + travel - m_firstStripeX;
    // Whole device pixels: the layer is copied, never resampled.
    const qreal ratio = m_image.devicePixelRatio();
    painter.drawImage(QPointF(std::round(x * ratio) / ratio, area.top()), m_image);
}

double ShimmerStripes::phaseAt(qint64 msecsSinceEpoch)
{
    const double seconds = double(msecsSinceEpoch - referenceDateMsecs) / 1000.0;
    const double phase = std::fmod(seconds, period);
    // fmod keeps its argument's sign, so a clock before the reference date would give a negative
    // phase; adding period brings it into [0, period).
    return phase < 0 ? phase + period : phase;
}

void ShimmerStripes::paint(QPainter &painter, const QRectF &area, double phase)
{
    // Builds a throwaway layer on every call; the widget passes its cached one through the other
    // overload instead.
    paint(painter, area, phase, StripeLayer(area.height(), painter.device()->devicePixelRatioF()));
}

void ShimmerStripes::paint(QPainter &painter, const QRectF &area, double phase, const StripeLayer &stripes)
{
    const double w = area.width();
    const double h = area.height();
    const double travel = travelAt(w, phase);
    painter.save();
    painter.setClipRect(area);
    painter.fillRect(area, background);
    stripes.draw(painter, area, travel);

    const QPointF centre = area.center();
    const double bandWidth = 0.36 * w;
    // The band trails the stripes' sweep by 0.35 × width, so it starts left of the area; the clip
    // set above hides whatever lies outside.
    const QRectF band(centre.x() - bandWidth / 2 + travel - 0.35 * w, area.top(), bandWidth, h);
    QLinearGradient gradient(band.topLeft(), band.topRight());
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.16f));
    gradient.setColorAt(1, Qt::transparent);
    painter.fillRect(band, gradient);
    painter.restore();
}

ShimmerStripes::ShimmerStripes(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_frames.setTimerType(Qt::PreciseTimer);
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void ShimmerStripes::prepare(QSize devicePixels, qreal ratio)
{
    // With an unchanged size and ratio nothing is rebuilt, and steady frames only repaint.
    if (m_canvas.size() == devicePixels && m_canvas.devicePixelRatio() == ratio)
        return;
    const QSizeF logical = QSizeF(devicePixels) / ratio;
    m_stripes.emplace(logical.height(), ratio);
    m_canvas = QImage(devicePixels, QImage::Format_ARGB32_Premultiplied);
    m_canvas.setDevicePixelRatio(ratio);
    m_mask = QImage(devicePixels, QImage::Format_ARGB32_Premultiplied);
    m_mask.setDevicePixelRatio(ratio);
    m_mask.fill(Qt::transparent);
    QPainter painter(&m_mask);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only alpha matters here: the opacity inside the rounded frame and zero outside. The
    // DestinationIn pass keeps exactly that much of the canvas.
    painter.fillPath(PanelLook::roundedRect(QRectF(QPointF(0, 0), logical), PanelLook::frameRadius),
                     QColor::fromRgbF(0, 0, 0, float(opacity)));
}

void ShimmerStripes::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    const QSize devicePixels = (QSizeF(size()) * ratio).toSize();
    // A widget with no area has no canvas to paint, so prepare never sees an empty size.
    if (devicePixels.isEmpty())
        return;
    prepare(devicePixels, ratio);
    {
        QPainter canvas(&m_canvas);
        paint(canvas, QRectF(rect()), phaseAt(QDateTime::currentMSecsSinceEpoch()), *m_stripes);
        // Rounded corners and the fade in one pass over the finished picture.
        canvas.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        canvas.drawImage(QPointF(0, 0), m_mask);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_canvas);
}

void ShimmerStripes::showEvent(QShowEvent *event)
{
    // The timer runs only while the widget is visible, so a hidden shimmer triggers no repaints.
    m_frames.start();
    QWidget::showEvent(event);
}

void ShimmerStripes::hideEvent(QHideEvent *event)
{
    m_frames.stop();
    QWidget::hideEvent(event);
}

} // namespace lumvar
