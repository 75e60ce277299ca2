#pragma once

#include "workflow/TimelineSnapshot.h"

#include <functional>

namespace lumvar {

/// How the Generative Extend view model follows the host's timeline.
class TimelineContextProviding
{
public:
    using SnapshotHandler = std::function<void(const TimelineSnapshot &)>;

    virtual ~TimelineContextProviding() = default;

    /// Starts following the timeline; `onSnapshot` receives every snapshot on the main thread,
    /// never from inside this call.
    virtual void start(SnapshotHandler onSnapshot) = 0;
    /// Reads the host again and delivers a snapshot.
    virtual void refresh() = 0;
};

} // namespace lumvar
