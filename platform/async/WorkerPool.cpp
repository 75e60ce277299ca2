#include "async/WorkerPool.h"

#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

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

void yieldToInteractiveThreads()
{
    // Linux gives each thread its own nice value; only raising it needs no privilege.
    constexpr int backgroundNice = 10;
    thread_local const bool lowered = [] {
        const auto self = static_cast<id_t>(::gettid());
        errno = 0;
        const int current = ::getpriority(PRIO_PROCESS, self);
        if (errno == 0 && current < backgroundNice)
            ::setpriority(PRIO_PROCESS, self, backgroundNice);
        return true;
    }();
    Q_UNUSED(lowered);
}

} // namespace lumvar
