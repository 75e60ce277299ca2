#include "host/SimulatedTimeline.h"

namespace lumvar::host {

SimulatedTimeline::SimulatedTimeline(MediaTime playhead, std::optional<ProSequence> sequence)
    : m_playhead(playhead)
    , m_sequence(std::move(sequence))
{
}

MediaTime SimulatedTimeline::playheadTime() const
{
    const std::lock_guard lock(m_mutex);
    return m_playhead;
}

std::optional<ProSequence> SimulatedTimeline::activeSequence() const
{
    const std::lock_guard lock(m_mutex);
    return m_sequence;
}

void SimulatedTimeline::setPlayheadTime(MediaTime playhead)
{
    {
        const std::lock_guard lock(m_mutex);
        m_playhead = playhead;
    }
    notifyPlayheadTimeChanged();
}

void SimulatedTimeline::setActiveSequence(std::optional<ProSequence> sequence)
{
    {
        const std::lock_guard lock(m_mutex);
        m_sequence = std::move(sequence);
    }
    notifyActiveSequenceChanged();
}

void SimulatedTimeline::changeSequenceTimeRange()
{
    notifySequenceTimeRangeChanged();
}

} // namespace lumvar::host
