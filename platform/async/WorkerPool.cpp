#include "async/WorkerPool.h"

namespace lumvar {

QThreadPool &workerPool()
{
    static QThreadPool *pool = [] {
        // Leaked on purpose: worker threads may still be finishing when statics are destroyed.
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

} // namespace lumvar
