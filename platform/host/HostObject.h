#pragma once

namespace lumvar::host {

/// Whatever the SDK hands out as the current host. Only objects that also implement `ProHost`
/// are hosts the extension can work with.
class HostObject
{
public:
    virtual ~HostObject() = default;
};

} // namespace lumvar::host
