#include "async/ApplicationThreadPool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <utility>
#include <vector>

namespace lumvar {

namespace {
// Every pool's owner, for the join as the application object is destroyed: a post routine is a
// plain function.
std::vector<ApplicationThreadPool *> &owners()
{
    static std::vector<ApplicationThreadPool *> all;
    return all;
}
} // namespace

ApplicationThreadPool::ApplicationThreadPool(QString name, int maxThreadCount, std::function<void()> beforeJoin)
    : m_name(std::move(name))
    , m_maxThreadCount(maxThreadCount)
    , m_beforeJoin(std::move(beforeJoin))
{
    owners().push_back(this);
}

ApplicationThreadPool::~ApplicationThreadPool()
{
    std::erase(owners(), this);
}

QThreadPool &ApplicationThreadPool::instance()
{
    QCoreApplication *app = QCoreApplication::instance();
    Q_ASSERT(app && QThread::currentThread() == app->thread());
    if (!m_pool) {
        m_pool = new QThreadPool(app);
        m_pool->setObjectName(m_name);
        m_pool->setMaxThreadCount(m_maxThreadCount);
        QObject::connect(app, &QCoreApplication::aboutToQuit, m_pool, [this] { join(); });
        // Post routines run once, as the application object is destroyed, before its children
        // (this pool among them) go. The first pool made for an application registers the join.
        static QPointer<QCoreApplication> registeredFor;
        if (registeredFor != app) {
            registeredFor = app;
            qAddPostRoutine(joinAll);
        }
    }
    return *m_pool;
}

void ApplicationThreadPool::joinAll()
{
    for (ApplicationThreadPool *owner : owners())
        owner->join();
}

void ApplicationThreadPool::join()
{
    if (!m_pool)
        return;
    if (m_beforeJoin)
        m_beforeJoin();
    m_pool->waitForDone();
}

} // namespace lumvar
