/*
 * Draws a fixed 21-pixel round question-mark button that runs an optional action when clicked; its
 * fill lightens while pressed.
 */
#include "ui/controls/HelpButton.h"

#include "ui/look/PanelLook.h"

#include <QPainter>

namespace lumvar {

namespace {
constexpr int side = 21;
}

HelpButton::HelpButton(std::function<void()> action, QWidget *parent)
    : PanelButton(parent)
    , m_action(std::move(action))
{
    setFixedSize(side, side);
    // Tab focus only, so clicking does not take focus.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void HelpButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
}

void HelpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by one so the 1-pixel outline stays inside the widget's edge.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1.0));
    painter.setBrush(isDown() ? QColor::fromRgbF(0.36f, 0.36f, 0.38f) : QColor::fromRgbF(0.27f, 0.27f, 0.29f));
    painter.drawEllipse(circle);
    painter.setFont(PanelLook::font(PanelLook::emphasisSize, QFont::DemiBold));
    painter.setPen(PanelLook::primaryText());
    painter.drawText(circle, Qt::AlignCenter, QStringLiteral("?"));
    // Half the side makes the focus ring a circle.
    paintFocusRing(painter, side / 2.0);
}

} // namespace lumvar
