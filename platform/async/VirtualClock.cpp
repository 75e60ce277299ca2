#include "async/VirtualClock.h"

#include "async/Error.h"
#include "async/Wakeup.h"

#include <QTimer>

namespace lumvar {

VirtualClock::VirtualClock(QObject *parent)
    : QObject(parent)
{
}

VirtualClock::~VirtualClock() = default;

QCoro::Task<void> VirtualClock::sleep(Duration duration, CancelToken token)
{
    token.throwIfCancelled();
    Wakeup wakeup;
    const Key key{m_now + std::max(duration, Duration(0)), m_sequence++};
    m_sleepers.emplace(key, &wakeup);
    bool cancelled = false;
    const auto connection = token.onCancelled(&wakeup, [&] {
        cancelled = true;
        QMetaObject::invokeMethod(&wakeup, &Wakeup::fire, Qt::QueuedConnection);
    });
    scheduleAutoAdvance();
    co_await wakeup.wait();
    QObject::disconnect(connection);
    m_sleepers.erase(key);
    if (cancelled)
        throw Cancelled();
}

void VirtualClock::advance(Duration duration)
{
    advanceTo(m_now + duration);
}

void VirtualClock::advanceTo(TimePoint target)
{
    while (!m_sleepers.empty() && m_sleepers.begin()->first.first <= target) {
        const auto it = m_sleepers.begin();
        m_now = std::max(m_now, it->first.first);
        Wakeup *wakeup = it->second;
        m_sleepers.erase(it);
        wakeup->fire(); // may resume a coroutine that sleeps again: the loop re-reads the map
    }
    m_now = std::max(m_now, target);
}

void VirtualClock::setAutoAdvance(bool on)
{
    m_autoAdvance = on;
    scheduleAutoAdvance();
}

std::optional<Clock::TimePoint> VirtualClock::nextDeadline() const
{
    if (m_sleepers.empty())
        return std::nullopt;
    return m_sleepers.begin()->first.first;
}

void VirtualClock::scheduleAutoAdvance()
{
    if (!m_autoAdvance || m_autoAdvanceScheduled || m_sleepers.empty())
        return;
    m_autoAdvanceScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_autoAdvanceScheduled = false;
        if (const auto deadline = nextDeadline())
            advanceTo(*deadline);
        scheduleAutoAdvance();
    });
}

} // namespace lumvar
