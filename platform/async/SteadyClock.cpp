#include "async/SteadyClock.h"

#include "async/Error.h"
#include "async/Wakeup.h"

#include <QTimer>

namespace lumvar {

SteadyClock::SteadyClock()
{
    m_origin.start();
}

Clock::TimePoint SteadyClock::now() const
{
    return TimePoint(m_origin.elapsed());
}

QCoro::Task<void> SteadyClock::sleep(Duration duration, CancelToken token)
{
    token.throwIfCancelled();
    Wakeup wakeup;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &wakeup, &Wakeup::fire);
    bool cancelled = false;
    const auto connection = token.onCancelled(&wakeup, [&] {
        cancelled = true;
        // Resume from the event loop, not from inside the canceller's call stack.
        QMetaObject::invokeMethod(&wakeup, &Wakeup::fire, Qt::QueuedConnection);
    });
    timer.start(duration);
    co_await wakeup.wait();
    QObject::disconnect(connection);
    if (cancelled)
        throw Cancelled();
}

} // namespace lumvar
