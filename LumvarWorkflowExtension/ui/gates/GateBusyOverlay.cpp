/*
 * Covers its parent with a scrim and centres a rounded translucent box holding a spinner and a
 * plain-text label. The box is not in any layout of the overlay, so resizeEvent places it at its
 * size hint in the middle on every resize.
 */
#include "ui/gates/GateBusyOverlay.h"

#include "ui/look/PanelLook.h"
#include "ui/look/Spinner.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumvar {

namespace {

// The translucent box behind the spinner; the panel has no backdrop blur, so a dark glass tone
// stands in for the system's thin material.
class BusyBox final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An alpha of 217 out of 255 makes the box about 85% opaque.
        painter.fillPath(PanelLook::roundedRect(QRectF(rect()), PanelLook::overlayRadius), QColor(58, 58, 62, 217));
    }
};

} // namespace

GateBusyOverlay::GateBusyOverlay(const QString &label, QWidget *parent)
    : QWidget(parent)
{
    m_box = new BusyBox(this);
    auto *layout = new QVBoxLayout(m_box);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    auto *spinner = new Spinner(24, m_box);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    m_label = new QLabel(label, m_box);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(PanelLook::font(PanelLook::bodySize));
    PanelLook::setTextColor(*m_label, PanelLook::primaryText());
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
}

QString GateBusyOverlay::label() const
{
    return m_label->text();
}

void GateBusyOverlay::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), PanelLook::busyScrim());
}

void GateBusyOverlay::resizeEvent(QResizeEvent *event)
{
    const QSize box = m_box->sizeHint();
    // For example, a 300 by 200 overlay with a 120 by 80 box puts the box at (90, 60).
    m_box->setGeometry(QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box));
    QWidget::resizeEvent(event);
}

} // namespace lumvar
