#pragma once

#include "async/Clock.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace lumvar {

class Wakeup;

/// A `Clock` whose time moves only when told. Sleepers wake in deadline order, and the clock reads
/// each sleeper's deadline while it resumes, so code that re-arms a sleep sees consistent time.
///
/// With auto-advance on, the clock jumps to the earliest deadline from the event loop whenever
/// someone sleeps: a 1,200-second poll runs in milliseconds while real I/O still happens between
/// the ticks. Main thread only.
class VirtualClock final : public QObject, public Clock
{
    Q_OBJECT
public:
    explicit VirtualClock(QObject *parent = nullptr);
    ~VirtualClock() override;

    [[nodiscard]] TimePoint now() const override { return m_now; }
    QCoro::Task<void> sleep(Duration duration, CancelToken token = CancelToken()) override;

    /// Moves time forward by `duration`, waking every sleeper whose deadline is reached.
    void advance(Duration duration);
    void advanceTo(TimePoint target);
    void setAutoAdvance(bool on);

    [[nodiscard]] int sleeperCount() const { return static_cast<int>(m_sleepers.size()); }
    [[nodiscard]] std::optional<TimePoint> nextDeadline() const;

private:
    void scheduleAutoAdvance();

    using Key = std::pair<TimePoint, std::uint64_t>;
    std::map<Key, Wakeup *> m_sleepers; // not owned: each lives in its sleeping coroutine's frame
    TimePoint m_now{0};
    std::uint64_t m_sequence = 0;
    bool m_autoAdvance = false;
    bool m_autoAdvanceScheduled = false;
};

} // namespace lumvar
