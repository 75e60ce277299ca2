/*
 * Draws eight spokes around the widget's centre; a timer that runs only while the widget is shown
 * moves the brightest spoke one place per tick and repaints.
 */
#include "ui/look/Spinner.h"

#include "ui/look/PanelLook.h"

#include <QPainter>

namespace lumvar {

namespace {
constexpr int spokes = 8;
}

Spinner::Spinner(int side, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
{
    setFixedSize(side, side);
    // 125 ms per step, so the bright spoke goes round once a second.
    m_timer.setInterval(1000 / spokes);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

QSize Spinner::sizeHint() const
{
    return {m_side, m_side};
}

void Spinner::showEvent(QShowEvent *event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double radius = m_side / 2.0;
    QColor color = PanelLook::secondaryText();
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current step is the brightest; the others fade behind it.
        const int age = (m_step - i + spokes) % spokes;
        color.setAlphaF(float(0.9 - 0.1 * age));
        // The stroke grows with the side but is never under 1.5: side 16 gives about 1.78.
        painter.setPen(QPen(color, std::max(1.5, m_side / 9.0), Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 / spokes * i);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

} // namespace lumvar
