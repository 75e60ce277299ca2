#include "ui/preview/ConversionPool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace lumvar {

namespace {
/// A conversion takes about a millisecond; two threads keep up with every preview that can loop.
constexpr int conversionThreads = 2;

QPointer<QThreadPool> &current()
{
    static QPointer<QThreadPool> pool;
    return pool;
}

void joinCurrent()
{
    if (QThreadPool *pool = current()) {
        pool->clear();
        pool->waitForDone();
    }
}
} // namespace

QThreadPool &ConversionPool::instance()
{
    QCoreApplication *app = QCoreApplication::instance();
    Q_ASSERT(app && QThread::currentThread() == app->thread());
    QPointer<QThreadPool> &pool = current();
    if (!pool) {
        pool = new QThreadPool(app);
        pool->setObjectName(QStringLiteral("Lumvar frame conversion"));
        pool->setMaxThreadCount(conversionThreads);
        qAddPostRoutine(joinCurrent);
    }
    return *pool;
}

} // namespace lumvar
