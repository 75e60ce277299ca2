#pragma once

#include <memory>

namespace lumvar::host {

class HostObject;

/// The SDK's host accessor. There is no host unless one was installed (the simulated host of a
/// local run, or a test's scripted host). Thread-safe.
class HostSdk
{
public:
    /// The current host object, or null when no host is connected.
    [[nodiscard]] static std::shared_ptr<HostObject> currentHost();
    /// Installs `host` as the current host; null disconnects it.
    static void setCurrentHost(std::shared_ptr<HostObject> host);
};

} // namespace lumvar::host
