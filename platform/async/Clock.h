#pragma once

#include "async/CancelToken.h"

#include <QCoroTask>

#include <chrono>

namespace lumvar {

/// The continuous clock the system measures deadlines and poll intervals on. Production code uses
/// `Clock::steady()`; tests hand in a `VirtualClock` so minutes of polling pass at once.
class Clock
{
public:
    using Duration = std::chrono::milliseconds;
    /// Time since the clock's own origin; only differences mean anything.
    using TimePoint = std::chrono::milliseconds;

    virtual ~Clock() = default;

    [[nodiscard]] virtual TimePoint now() const = 0;

    /// Suspends the calling coroutine for `duration` (without tolerance). Throws `Cancelled` when
    /// `token` is cancelled first, or was already.
    virtual QCoro::Task<void> sleep(Duration duration, CancelToken token = CancelToken()) = 0;

    /// The process-wide steady clock.
    static Clock &steady();
};

} // namespace lumvar
