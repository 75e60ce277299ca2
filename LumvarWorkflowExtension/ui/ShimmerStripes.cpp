/*
 * Paints a dark panel crossed by faint diagonal stripes and a soft white band, both sliding to the
 * right in a loop. Their position comes only from the wall clock, so shimmers on screen at the
 * same moment move in step. A 16 ms timer runs only while the widget is shown, and each tick just
 * requests a repaint; paintEvent clips to rounded corners and dims the shared static paint
 * routine.
 */
#include "ui/ShimmerStripes.h"

#include "ui/PanelLook.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace lumvar {

namespace {
constexpr qint64 referenceDateMsecs = 978307200000; // 2001-01-01T00:00:00Z
constexpr int stripeCount = 18;
constexpr double stripeWidth = 18;
constexpr double stripeSpacing = 30;
constexpr double stripeAngle = 24;
} // namespace

ShimmerStripes::ShimmerStripes(QWidget *parent)
    : QWidget(parent)
{
    // Clicks pass through to whatever lies beneath the overlay.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_frames.setTimerType(Qt::PreciseTimer);
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

double ShimmerStripes::phaseAt(qint64 msecsSinceEpoch)
{
    const double seconds = double(msecsSinceEpoch - referenceDateMsecs) / 1000.0;
    const double phase = std::fmod(seconds, period);
    // fmod keeps the sign of a time before the reference, so -0.5 s gives -0.5, which is wrapped
    // to 0.7; the phase stays in [0, period).
    return phase < 0 ? phase + period : phase;
}

void ShimmerStripes::paint(QPainter &painter, const QRectF &area, double phase)
{
    const double w = area.width();
    const double h = area.height();
    // The offset runs from -0.4w at phase 0 to 1.2w at the end of the period; for w = 100 that is
    // -40 to 120, so stripes and band enter from the left and leave on the right.
    const double travel = (phase / period) * w * 1.6 - 0.4 * w;
    painter.save();
    painter.setClipRect(area);
    painter.fillRect(area, QColor::fromRgbF(0.10f, 0.14f, 0.20f));

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.055f));
    const QPointF centre = area.center();
    for (int i = 0; i < stripeCount; ++i) {
        painter.save();
        painter.translate(centre.x() + i * stripeSpacing + travel, centre.y());
        painter.rotate(stripeAngle);
        // Each stripe is 1.6 times the area's height so that, once tilted, it still spans top to
        // bottom; the clip trims the overhang.
        painter.drawRect(QRectF(-stripeWidth / 2, -0.8 * h, stripeWidth, 1.6 * h));
        painter.restore();
    }

    const double bandWidth = 0.36 * w;
    const QRectF band(centre.x() - bandWidth / 2 + travel - 0.35 * w, area.top(), bandWidth, h);
    QLinearGradient gradient(band.topLeft(), band.topRight());
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.16f));
    gradient.setColorAt(1, Qt::transparent);
    painter.fillRect(band, gradient);
    painter.restore();
}

void ShimmerStripes::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(PanelLook::roundedRect(QRectF(rect()), PanelLook::frameRadius));
    painter.setOpacity(0.72);
    paint(painter, QRectF(rect()), phaseAt(QDateTime::currentMSecsSinceEpoch()));
}

void ShimmerStripes::showEvent(QShowEvent *event)
{
    m_frames.start();
    QWidget::showEvent(event);
}

void ShimmerStripes::hideEvent(QHideEvent *event)
{
    m_frames.stop();
    QWidget::hideEvent(event);
}

} // namespace lumvar
