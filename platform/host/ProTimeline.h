#pragma once

#include "host/MediaTime.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumvar::host {

class TimelineObserver;

/// The sequence open in the host's timeline.
struct ProSequence
{
    QString name;

    friend bool operator==(const ProSequence &, const ProSequence &) = default;
};

/// The host's timeline: playhead, active sequence and observer registration. Every member is
/// callable from any thread.
///
/// Observers are held weakly: an observer that is gone is skipped and dropped, so a host never
/// calls into a destroyed object, whichever thread it notifies from.
class ProTimeline
{
public:
    virtual ~ProTimeline() = default;

    [[nodiscard]] virtual MediaTime playheadTime() const = 0;
    /// None when no sequence is open.
    [[nodiscard]] virtual std::optional<ProSequence> activeSequence() const = 0;

    void addObserver(std::weak_ptr<TimelineObserver> observer);
    [[nodiscard]] std::size_t observerCount() const;

protected:
    void notifyActiveSequenceChanged();
    void notifyPlayheadTimeChanged();
    void notifySequenceTimeRangeChanged();

private:
    std::vector<std::shared_ptr<TimelineObserver>> liveObservers();

    mutable std::mutex m_mutex;
    std::vector<std::weak_ptr<TimelineObserver>> m_observers;
};

} // namespace lumvar::host
