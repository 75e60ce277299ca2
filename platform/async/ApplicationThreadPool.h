#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class QThreadPool;

namespace lumvar {

/// A thread pool that belongs to the application object: made on first use, on the main thread,
/// as the application's child, and joined while the application still exists (when it quits, and
/// again as it is destroyed, for an application that never ran a quit), so no work outlives it.
/// Work handed to it after a quit runs as usual, until the next one.
///
/// Kept in a static of the pool's owner; main thread only.
class ApplicationThreadPool final
{
public:
    /// `beforeJoin` runs on the main thread just before each join: it stops the work that need
    /// not finish.
    ApplicationThreadPool(QString name, int maxThreadCount, std::function<void()> beforeJoin = {});
    ~ApplicationThreadPool();
    ApplicationThreadPool(const ApplicationThreadPool &) = delete;
    ApplicationThreadPool &operator=(const ApplicationThreadPool &) = delete;

    /// The pool, made for the current application object if it has none.
    [[nodiscard]] QThreadPool &instance();

private:
    static void joinAll();
    void join();

    QString m_name;
    int m_maxThreadCount;
    std::function<void()> m_beforeJoin;
    QPointer<QThreadPool> m_pool;
};

} // namespace lumvar
