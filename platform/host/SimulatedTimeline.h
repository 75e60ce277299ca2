#pragma once

#include "host/ProTimeline.h"

namespace lumvar::host {

/// A timeline whose values are set from outside: the simulated host of a local run and the
/// scripted host of tests. Each setter notifies the observers on the calling thread, the way a
/// real host may notify from any of its threads.
class SimulatedTimeline final : public ProTimeline
{
public:
    explicit SimulatedTimeline(MediaTime playhead = {}, std::optional<ProSequence> sequence = std::nullopt);

    [[nodiscard]] MediaTime playheadTime() const override;
    [[nodiscard]] std::optional<ProSequence> activeSequence() const override;

    /// Sets the playhead and tells the observers.
    void setPlayheadTime(MediaTime playhead);
    /// Opens `sequence` (none closes it) and tells the observers.
    void setActiveSequence(std::optional<ProSequence> sequence);
    /// Tells the observers that the sequence's time range changed.
    void changeSequenceTimeRange();

private:
    mutable std::mutex m_mutex;
    MediaTime m_playhead;
    std::optional<ProSequence> m_sequence;
};

} // namespace lumvar::host
