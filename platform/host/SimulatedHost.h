#pragma once

#include "host/ProHost.h"

#include <mutex>
#include <utility>

namespace lumvar::host {

/// A host whose name, version and timeline are set from outside. Thread-safe.
class SimulatedHost final : public ProHost
{
public:
    SimulatedHost(QString name, QString version, std::shared_ptr<ProTimeline> timeline);

    [[nodiscard]] QString name() const override;
    [[nodiscard]] QString versionString() const override;
    [[nodiscard]] std::shared_ptr<ProTimeline> timeline() const override;

    void setName(QString name);
    void setVersionString(QString version);
    /// Replaces the timeline (null: the host has none). A host does not announce this.
    void setTimeline(std::shared_ptr<ProTimeline> timeline);

private:
    mutable std::mutex m_mutex;
    QString m_name;
    QString m_version;
    std::shared_ptr<ProTimeline> m_timeline;
};

} // namespace lumvar::host
