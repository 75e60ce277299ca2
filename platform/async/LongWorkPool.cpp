#include "async/LongWorkPool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <optional>

namespace lumvar {

namespace {

void assertMainThread()
{
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
}

// Main thread only, like the application object the pool belongs to.
struct PoolState
{
    QPointer<QThreadPool> pool;
    std::optional<CancelToken> quitting;
};

PoolState &poolState()
{
    static PoolState state;
    return state;
}

CancelToken &currentQuitToken()
{
    PoolState &state = poolState();
    if (!state.quitting)
        state.quitting.emplace();
    return *state.quitting;
}

void stopAndJoin()
{
    PoolState &state = poolState();
    if (!state.pool)
        return;
    currentQuitToken().cancel();
    state.pool->waitForDone();
    // An application may run its event loop again after a quit; work started then runs normally
    // until the next quit.
    state.quitting.reset();
}

} // namespace

int LongWorkPool::maxThreadCount()
{
    // Each run spreads over the cores through FFmpeg's own threads, so the count is not about
    // processor use: it is how many superseded runs may still go on while the newest one starts
    // at once. Drops come from a person, a few seconds apart at the quickest.
    return std::max(3, QThread::idealThreadCount() / 2);
}

QThreadPool &LongWorkPool::instance()
{
    assertMainThread();
    PoolState &state = poolState();
    if (!state.pool) {
        QCoreApplication *app = QCoreApplication::instance();
        state.pool = new QThreadPool(app);
        state.pool->setObjectName(QStringLiteral("Lumvar long work"));
        state.pool->setMaxThreadCount(maxThreadCount());
        // Quitting the event loop stops the work early; the post routine covers an application
        // destroyed without one, before its children (this pool among them) go.
        QObject::connect(app, &QCoreApplication::aboutToQuit, state.pool, [] { stopAndJoin(); });
        qAddPostRoutine(stopAndJoin);
    }
    return *state.pool;
}

CancelToken LongWorkPool::quitting()
{
    assertMainThread();
    return currentQuitToken();
}

} // namespace lumvar
