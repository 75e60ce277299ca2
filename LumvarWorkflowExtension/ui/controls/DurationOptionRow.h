#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QSlider;

namespace lumvar {

/// "Duration" with the current value, a slider that stops only at the model's steps, and the
/// range's ends below it. A maximum below the minimum pins the slider to the minimum; a step of
/// zero or less does too.
class DurationOptionRow final : public QWidget
{
    Q_OBJECT

public:
    explicit DurationOptionRow(QWidget *parent = nullptr);

    void setRange(double minimum, double maximum, double step);
    /// The bound value, shown as it is; the slider shows the nearest stop.
    void setDuration(double duration);
    /// Called with the new value when the editor moves the slider.
    void setOnDurationChanged(std::function<void(double)> onChange);

    [[nodiscard]] double duration() const { return m_duration; }
    [[nodiscard]] QSlider *slider() const { return m_slider; }
    [[nodiscard]] QLabel *valueLabel() const { return m_value; }
    [[nodiscard]] QLabel *minimumLabel() const { return m_minimumLabel; }
    [[nodiscard]] QLabel *maximumLabel() const { return m_maximumLabel; }
    /// The values the slider can stop at, lowest first.
    [[nodiscard]] std::vector<double> stops() const;

private:
    [[nodiscard]] int stopCount() const;
    [[nodiscard]] double valueAt(int position) const;
    void syncSlider();

    double m_minimum = 4.0;
    double m_maximum = 4.0;
    double m_step = 1.0;
    double m_duration = 4.0;
    std::function<void(double)> m_onChange;

    QLabel *m_value = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_minimumLabel = nullptr;
    QLabel *m_maximumLabel = nullptr;
};

/// Whole seconds, rounded half away from zero: 4 gives "4s", 7.5 gives "8s".
[[nodiscard]] QString secondsLabel(double seconds);

} // namespace lumvar
