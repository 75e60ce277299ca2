#include "host/HostSdk.h"

#include "host/HostObject.h"

#include <mutex>
#include <utility>

namespace lumvar::host {

namespace {
std::mutex &hostMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<HostObject> &hostSlot()
{
    static std::shared_ptr<HostObject> host;
    return host;
}
} // namespace

std::shared_ptr<HostObject> HostSdk::currentHost()
{
    const std::lock_guard lock(hostMutex());
    return hostSlot();
}

void HostSdk::setCurrentHost(std::shared_ptr<HostObject> host)
{
    std::shared_ptr<HostObject> previous;
    {
        const std::lock_guard lock(hostMutex());
        previous = std::exchange(hostSlot(), std::move(host));
    }
    // `previous` is released here, outside the lock, in case its destructor asks for the host.
}

} // namespace lumvar::host
