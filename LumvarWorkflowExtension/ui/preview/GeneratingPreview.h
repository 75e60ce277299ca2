#pragma once

#include <QWidget>

class QLabel;

namespace lumvar {

class LinearProgressBar;
class ShimmerStripes;

/// The shimmer with a progress bar and "Generating... N%" over it.
class GeneratingPreview final : public QWidget
{
    Q_OBJECT

public:
    explicit GeneratingPreview(QWidget *parent = nullptr);

    void setProgress(double progress);
    [[nodiscard]] QLabel *statusLabel() const { return m_status; }
    [[nodiscard]] LinearProgressBar *bar() const { return m_bar; }

    /// "Generating... 99%" for 0.999: the percentage is truncated, never rounded up.
    [[nodiscard]] static QString statusText(double progress);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ShimmerStripes *m_shimmer = nullptr;
    LinearProgressBar *m_bar = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace lumvar
