#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace lumvar {

namespace detail {
/// The shared state behind every copy of one `CancelToken`. Its last copy may go on any thread
/// (a token captured by pool work that ends after its coroutine), so it belongs to none: no
/// thread's event loop ever holds it, and it emits through direct connections only.
class CancelState : public QObject
{
    Q_OBJECT
public:
    CancelState() { moveToThread(nullptr); }

    std::atomic<bool> cancelled{false};
Q_SIGNALS:
    void cancelRequested();
};
} // namespace detail

/// Cooperative cancellation, which QCoro 0.8 lacks. Copies share one state: whoever holds a copy
/// may cancel, and every wait that was handed a copy ends with `Cancelled`.
///
/// `cancel()` and the callbacks belong to the thread the token was made on (the main thread);
/// `isCancelled()` may be polled from any thread, e.g. by a worker doing media work.
class CancelToken
{
public:
    CancelToken();

    void cancel() const;
    [[nodiscard]] bool isCancelled() const noexcept;
    /// Throws `Cancelled` if the token was cancelled.
    void throwIfCancelled() const;

    /// Runs `callback` once on cancellation, unless `context` is gone by then. The returned
    /// connection may be disconnected when the wait is over.
    QMetaObject::Connection onCancelled(const QObject *context, std::function<void()> callback) const;

private:
    std::shared_ptr<detail::CancelState> m_state;
};

} // namespace lumvar
