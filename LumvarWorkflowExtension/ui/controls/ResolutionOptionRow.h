#pragma once

#include "service/OutputResolution.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace lumvar {

class SegmentedControl;

/// "Resolution" and one segment per resolution the model supports, in the model's order.
class ResolutionOptionRow final : public QWidget
{
    Q_OBJECT

public:
    explicit ResolutionOptionRow(QWidget *parent = nullptr);

    /// A resolution listed twice gets one segment, where it first appears.
    void setSupported(const std::vector<OutputResolution> &supported);
    void setResolution(OutputResolution resolution);
    void setOnResolutionChanged(std::function<void(OutputResolution)> onChange);

    [[nodiscard]] const std::vector<OutputResolution> &offered() const { return m_offered; }
    [[nodiscard]] SegmentedControl *segments() const { return m_segments; }

private:
    void sync();

    std::vector<OutputResolution> m_offered;
    OutputResolution m_resolution = OutputResolution::p480;
    std::function<void(OutputResolution)> m_onChange;
    SegmentedControl *m_segments = nullptr;
};

} // namespace lumvar
