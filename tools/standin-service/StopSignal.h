#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace standin {

/// Lets held requests (delays, stalls) end early when the service shuts down, so stopping never
/// waits for a 65-second delay to run out.
class StopSignal
{
public:
    /// Returns false when the service is stopping.
    bool sleepFor(std::chrono::milliseconds duration);
    void stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
};

} // namespace standin
