#pragma once

#include "async/CancelToken.h"

class QThreadPool;

namespace lumvar {

/// Threads for long media work whose result may be thrown away before it ends: cutting or
/// transcoding a dropped clip that a newer drop, Cancel or Reset has since superseded still runs
/// to its end. On the worker pool such work would keep the newest drop's validation, thumbnail
/// and track information, and the history's probing, queued behind it; here it only shares the
/// processor. The pool has room for a fresh run while superseded ones go on. Its threads yield
/// to the interactive ones (`runInPool` lowers them).
///
/// Made on first use, on the main thread, as a child of the application object. When the
/// application quits, `quitting()` is cancelled and the pool is joined while the application
/// object still exists, so no run outlives it.
class LongWorkPool
{
public:
    [[nodiscard]] static QThreadPool &instance();
    /// Cancelled as the application quits, just before the pool is joined: long work stops at
    /// it, or the quit would wait for a whole transcode. Main thread.
    [[nodiscard]] static CancelToken quitting();
    /// How many runs may go on at once.
    [[nodiscard]] static int maxThreadCount();
};

} // namespace lumvar
