#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace lumvar {

namespace detail {
/// The shared state behind every copy of one `CancelToken`.
class CancelState : public QObject
{
    Q_OBJECT
public:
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
