#pragma once

#include "host/HostObject.h"

#include <QString>

#include <memory>

namespace lumvar::host {

class ProTimeline;

/// The host interface: its name, version text and timeline. Callable from any thread.
class ProHost : public virtual HostObject
{
public:
    [[nodiscard]] virtual QString name() const = 0;
    [[nodiscard]] virtual QString versionString() const = 0;
    /// The host's timeline, or null when it has none.
    [[nodiscard]] virtual std::shared_ptr<ProTimeline> timeline() const = 0;
};

} // namespace lumvar::host
