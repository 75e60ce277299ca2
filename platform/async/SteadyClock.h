#pragma once

#include "async/Clock.h"

#include <QElapsedTimer>

namespace lumvar {

/// `Clock` on the monotonic system clock; sleeps are precise Qt timers on the calling thread.
class SteadyClock final : public Clock
{
public:
    SteadyClock();

    [[nodiscard]] TimePoint now() const override;
    QCoro::Task<void> sleep(Duration duration, CancelToken token = CancelToken()) override;

private:
    QElapsedTimer m_origin;
};

} // namespace lumvar
