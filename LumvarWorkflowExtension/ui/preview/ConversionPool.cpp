#include "ui/preview/ConversionPool.h"

#include "async/ApplicationThreadPool.h"

namespace lumvar {

QThreadPool &ConversionPool::instance()
{
    // A conversion takes about a millisecond; two threads keep up with every preview that can
    // loop, and a join waits for no more than the few queued.
    static ApplicationThreadPool pool(QStringLiteral("Lumvar frame conversion"), 2);
    return pool.instance();
}

} // namespace lumvar
