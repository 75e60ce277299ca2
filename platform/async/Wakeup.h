#pragma once

#include <QObject>

#include <coroutine>
#include <utility>

namespace lumvar {

/// A one-shot event a coroutine can await with `co_await wakeup.wait()`. `fire()` resumes the waiter at once, on the
/// caller's stack (unlike awaiting a signal through QCoro 0.8, which resumes from a queued call):
/// the virtual clock relies on that to wake sleepers in order. A QObject so connections and
/// queued calls can use it as their context and die with it.
class Wakeup : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    struct Awaiter
    {
        Wakeup *wakeup;
        [[nodiscard]] bool await_ready() const noexcept { return wakeup->m_fired; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { wakeup->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };

    /// `co_await wakeup.wait();`
    [[nodiscard]] Awaiter wait() { return Awaiter{this}; }

    /// Resumes the waiter, if any; later calls do nothing. The waiter may destroy this object
    /// while it runs, so nothing here touches `this` after resuming.
    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    std::coroutine_handle<> m_waiter;
    bool m_fired = false;
};

} // namespace lumvar
