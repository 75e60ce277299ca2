#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QException>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

namespace lumvar {

/// The pool for short work that must stay off the main thread: probing, thumbnails and
/// validation. Long media work has a pool of its own (`LongWorkPool`). Separate from Qt's global
/// pool so FFmpeg work cannot starve Qt's own users.
QThreadPool &workerPool();

/// Lowers the calling worker thread's scheduling priority, once per thread. A transcode keeps
/// every core busy; at equal priority the GUI thread and the painter's helper threads queued
/// behind it and the panel stuttered. Threads FFmpeg starts from here inherit the priority.
void yieldToInteractiveThreads();

/// Runs `fn` on `pool` and resumes the caller on its own thread with the result. The pool's
/// threads yield to the interactive ones. An exception thrown by `fn` reaches the caller as
/// itself, not wrapped in `QUnhandledException`.
template<typename Fn>
QCoro::Task<std::invoke_result_t<Fn>> runInPool(QThreadPool &pool, Fn fn)
{
    using Result = std::invoke_result_t<Fn>;
    auto future = QtConcurrent::run(&pool, [fn = std::move(fn)]() mutable {
        yieldToInteractiveThreads();
        return fn();
    });
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<Result>) {
            co_await future;
            co_return;
        } else {
            // Awaited into a named local: g++ 12 mishandles temporaries in a co_await expression.
            Result result = co_await future;
            co_return result;
        }
    } catch (const QUnhandledException &wrapped) {
        failure = wrapped.exception() ? wrapped.exception() : std::current_exception();
    }
    std::rethrow_exception(failure);
}

/// Runs `fn` on the worker pool, as `runInPool` does.
template<typename Fn>
QCoro::Task<std::invoke_result_t<Fn>> runInWorker(Fn fn)
{
    return runInPool(workerPool(), std::move(fn));
}

} // namespace lumvar
