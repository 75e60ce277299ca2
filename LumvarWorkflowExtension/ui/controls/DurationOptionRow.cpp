/*
 * Builds a labelled slider whose integer positions map to evenly spaced duration stops, counted
 * from a minimum by a step. setRange and setDuration store their values and move the slider with
 * its signals blocked, so only the editor's moves update the stored duration and call the
 * callback. A slider position is always turned back into seconds from the minimum rather than
 * stored as seconds.
 */
#include "ui/controls/DurationOptionRow.h"

#include "ui/look/PanelLook.h"
#include "ui/look/WheelGuard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace lumvar {

// Converting to an integer keeps the label free of a decimal point.
QString secondsLabel(double seconds)
{
    // std::round rounds halves away from zero.
    return QString::number(static_cast<long long>(std::llround(seconds))) + QStringLiteral("s");
}

DurationOptionRow::DurationOptionRow(QWidget *parent)
    : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto *header = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("Duration"), this);
    label->setFont(PanelLook::rowLabelFont());
    PanelLook::setTextColor(*label, PanelLook::secondaryText());
    m_value = new QLabel(this);
    m_value->setFont(PanelLook::font(PanelLook::emphasisSize, QFont::DemiBold));
    PanelLook::setTextColor(*m_value, PanelLook::linkBlue());
    header->addWidget(label);
    header->addStretch(1);
    header->addWidget(m_value);
    stack->addLayout(header);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setAccessibleName(QStringLiteral("Duration"));
    // Keys and page clicks move one stop at a time.
    m_slider->setPageStep(1);
    m_slider->setSingleStep(1);
    // Turning the wheel over the panel scrolls it; it never changes the duration by the way.
    WheelGuard::install(m_slider);
    QPalette tint = m_slider->palette();
    tint.setColor(QPalette::Highlight, PanelLook::controlBlue());
    m_slider->setPalette(tint);
    stack->addWidget(m_slider);

    auto *scale = new QHBoxLayout;
    const QFont scaleFont = PanelLook::font(10, QFont::Medium);
    m_minimumLabel = new QLabel(this);
    m_maximumLabel = new QLabel(this);
    for (QLabel *end : {m_minimumLabel, m_maximumLabel}) {
        end->setFont(scaleFont);
        PanelLook::setTextColor(*end, PanelLook::tertiaryText());
    }
    scale->addWidget(m_minimumLabel);
    scale->addStretch(1);
    scale->addWidget(m_maximumLabel);
    stack->addLayout(scale);

    // Only the editor's moves are written back; programmatic syncs run with signals blocked.
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        m_duration = valueAt(position);
        m_value->setText(secondsLabel(m_duration));
        if (m_onChange)
            m_onChange(m_duration);
    });
    // Starts with a single 4 s stop so the labels and slider are filled before the caller sets a
    // range.
    setRange(4, 4, 1);
    setDuration(4);
}

void DurationOptionRow::setRange(double minimum, double maximum, double step)
{
    m_minimum = minimum;
    m_maximum = maximum;
    m_step = step;
    m_minimumLabel->setText(secondsLabel(minimum));
    m_maximumLabel->setText(secondsLabel(maximum));
    syncSlider();
}

void DurationOptionRow::setDuration(double duration)
{
    m_duration = duration;
    m_value->setText(secondsLabel(duration));
    syncSlider();
}

void DurationOptionRow::setOnDurationChanged(std::function<void(double)> onChange)
{
    m_onChange = std::move(onChange);
}

int DurationOptionRow::stopCount() const
{
    if (!(m_step > 0) || !(m_maximum > m_minimum))
        return 1;
    // A catalog cannot ask for more stops than a slider can tell apart.
    constexpr double mostStops = 10000;
    // The 1e-9 absorbs division error: (0.3 - 0) / 0.1 is 2.9999999999999996 in doubles and would
    // floor to 2 without it. For example, 4 to 10 by 2 gives 3 + 1 = 4 stops.
    return int(std::min(std::floor((m_maximum - m_minimum) / m_step + 1e-9), mostStops)) + 1;
}

// A single stop pins every position to the minimum, which covers a bad step or range.
double DurationOptionRow::valueAt(int position) const
{
    // Computed from the minimum each time, so steps never accumulate rounding.
    return stopCount() == 1 ? m_minimum : m_minimum + position * m_step;
}

std::vector<double> DurationOptionRow::stops() const
{
    std::vector<double> values;
    for (int i = 0; i < stopCount(); ++i)
        values.push_back(valueAt(i));
    return values;
}

void DurationOptionRow::syncSlider()
{
    const QSignalBlocker blocker(m_slider);
    const int last = stopCount() - 1;
    m_slider->setRange(0, last);
    int position = 0;
    // Rounding picks the nearest stop: 7 s on 4 to 10 by 2 gives 1.5, which rounds to 2, so the
    // slider sits at 8 while the label keeps 7s. Values out of range clamp to an end, and NaN or
    // infinity leave position 0.
    if (last > 0 && std::isfinite(m_duration))
        position = int(std::clamp(std::llround((m_duration - m_minimum) / m_step), 0LL, static_cast<long long>(last)));
    m_slider->setValue(position);
}

} // namespace lumvar
