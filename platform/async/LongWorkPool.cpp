#include "async/LongWorkPool.h"

#include "async/ApplicationThreadPool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace lumvar {

namespace {

// Main thread only, like the application object the pool belongs to.
CancelToken &quitToken()
{
    static CancelToken token;
    return token;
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
    // Quitting stops the work running then; an application may run its event loop again after
    // a quit, and work started then gets a fresh token and runs normally until the next quit.
    static ApplicationThreadPool pool(QStringLiteral("Lumvar long work"), maxThreadCount(),
                                      [] { std::exchange(quitToken(), CancelToken()).cancel(); });
    return pool.instance();
}

CancelToken LongWorkPool::quitting()
{
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
    return quitToken();
}

} // namespace lumvar
