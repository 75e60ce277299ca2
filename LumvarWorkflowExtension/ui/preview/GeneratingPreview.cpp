#include "ui/preview/GeneratingPreview.h"

#include "ui/look/LinearProgressBar.h"
#include "ui/look/PanelLook.h"
#include "ui/preview/ShimmerStripes.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace lumvar {

QString GeneratingPreview::statusText(double progress)
{
    // Truncated toward zero, so the bar never claims more than it has. Milestones reached by
    // adding steps carry a rounding error (0.42 + 0.03 is just below 0.45); a tolerance far
    // below one percent keeps such a value on the percentage it stands for.
    const double percent = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) * 100.0 : 0.0;
    const int whole = int(std::floor(percent + 1e-9));
    return QStringLiteral("Generating... ") + QString::number(whole) + QStringLiteral("%");
}

GeneratingPreview::GeneratingPreview(QWidget *parent)
    : QWidget(parent)
{
    m_shimmer = new ShimmerStripes(this);
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(10);
    stack->addStretch(1);
    m_bar = new LinearProgressBar(PanelLook::progressBlue(), this);
    m_bar->setFixedWidth(160);
    stack->addWidget(m_bar, 0, Qt::AlignHCenter);
    m_status = new QLabel(this);
    m_status->setFont(PanelLook::font(PanelLook::emphasisSize, QFont::DemiBold));
    PanelLook::setTextColor(*m_status, PanelLook::primaryText());
    stack->addWidget(m_status, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    setProgress(0);
}

void GeneratingPreview::setProgress(double progress)
{
    m_bar->setValue(progress);
    m_status->setText(statusText(progress));
}

void GeneratingPreview::resizeEvent(QResizeEvent *event)
{
    m_shimmer->setGeometry(rect());
    m_shimmer->lower();
    QWidget::resizeEvent(event);
}

} // namespace lumvar
