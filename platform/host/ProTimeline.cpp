#include "host/ProTimeline.h"

#include "host/TimelineObserver.h"

#include <algorithm>

namespace lumvar::host {

void ProTimeline::addObserver(std::weak_ptr<TimelineObserver> observer)
{
    const std::lock_guard lock(m_mutex);
    m_observers.push_back(std::move(observer));
}

std::size_t ProTimeline::observerCount() const
{
    const std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_observers.begin(), m_observers.end(),
                                                  [](const auto &weak) { return !weak.expired(); }));
}

std::vector<std::shared_ptr<TimelineObserver>> ProTimeline::liveObservers()
{
    // Observers are called outside the lock, so one may register another (or the host may be
    // notified again) from inside a callback without deadlocking.
    const std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<TimelineObserver>> live;
    live.reserve(m_observers.size());
    std::erase_if(m_observers, [&](const std::weak_ptr<TimelineObserver> &weak) {
        auto strong = weak.lock();
        if (!strong)
            return true;
        live.push_back(std::move(strong));
        return false;
    });
    return live;
}

void ProTimeline::notifyActiveSequenceChanged()
{
    for (const auto &observer : liveObservers())
        observer->activeSequenceChanged();
}

void ProTimeline::notifyPlayheadTimeChanged()
{
    for (const auto &observer : liveObservers())
        observer->playheadTimeChanged();
}

void ProTimeline::notifySequenceTimeRangeChanged()
{
    for (const auto &observer : liveObservers())
        observer->sequenceTimeRangeChanged();
}

} // namespace lumvar::host
