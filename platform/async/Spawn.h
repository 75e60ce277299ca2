#pragma once

#include "async/Error.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <exception>
#include <utility>

namespace lumvar {

namespace detail {
void reportUnhandled(const char *where, const std::exception *error);

/// Owns the callable for the coroutine's whole life (it is a parameter, so it lives in the frame)
/// and makes sure no exception of a detached task vanishes.
template<typename Fn>
QCoro::Task<void> runDetached(Fn fn, const char *where)
{
    try {
        co_await fn();
    } catch (const Cancelled &) {
        // A cancelled task is a normal ending.
    } catch (const std::exception &error) {
        reportUnhandled(where, &error);
    } catch (...) {
        reportUnhandled(where, nullptr);
    }
}
} // namespace detail

/// Starts a task the way the system's tasks start: later, from the event loop of `context`'s
/// thread, never inside the caller's stack. `fn` returns a `QCoro::Task<void>`; it is not run if
/// `context` is gone by then. Failures that escape it are logged (cancellation is not).
template<typename Fn>
void spawn(QObject *context, Fn fn, const char *where = "task")
{
    QMetaObject::invokeMethod(
        context,
        [guard = QPointer<QObject>(context), fn = std::move(fn), where]() mutable {
            if (guard)
                detail::runDetached(std::move(fn), where);
        },
        Qt::QueuedConnection);
}

} // namespace lumvar
