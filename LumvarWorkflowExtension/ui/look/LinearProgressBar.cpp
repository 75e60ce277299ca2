/*
 * A 4-pixel rounded track across the whole width, with a part filled in the tint in proportion to
 * the value. setValue normalises the value and repaints only when it changes.
 */
#include "ui/look/LinearProgressBar.h"

#include "ui/look/PanelLook.h"

#include <QPainter>

#include <cmath>

namespace lumvar {

namespace {
constexpr int barHeight = 4;
}

LinearProgressBar::LinearProgressBar(const QColor &tint, QWidget *parent)
    : QWidget(parent)
    , m_tint(tint)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(barHeight);
}

void LinearProgressBar::setValue(double value)
{
    // NaN becomes 0 before clamping, so the stored value is always in 0…1; 1.7 becomes 1.0.
    const double clamped = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    if (clamped == m_value)
        return;
    m_value = clamped;
    update();
}

QSize LinearProgressBar::sizeHint() const
{
    return {160, barHeight};
}

void LinearProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    // A radius of half the height, 2 pixels, fully rounds both ends.
    const double radius = track.height() / 2;
    painter.fillPath(PanelLook::roundedRect(track, radius), QColor::fromRgbF(1, 1, 1, 0.15f));
    if (m_value > 0) {
        QRectF filled = track;
        // The fill is at least as wide as the bar is high, so a small value shows a round dot: at
        // 160 pixels, 0.01 gives 1.6, widened to 4.
        filled.setWidth(std::max(track.height(), track.width() * m_value));
        painter.fillPath(PanelLook::roundedRect(filled, radius), m_tint);
    }
}

} // namespace lumvar
