#include "host/SimulatedHost.h"

#include "host/ProTimeline.h"

namespace lumvar::host {

SimulatedHost::SimulatedHost(QString name, QString version, std::shared_ptr<ProTimeline> timeline)
    : m_name(std::move(name))
    , m_version(std::move(version))
    , m_timeline(std::move(timeline))
{
}

QString SimulatedHost::name() const
{
    const std::lock_guard lock(m_mutex);
    return m_name;
}

QString SimulatedHost::versionString() const
{
    const std::lock_guard lock(m_mutex);
    return m_version;
}

std::shared_ptr<ProTimeline> SimulatedHost::timeline() const
{
    const std::lock_guard lock(m_mutex);
    return m_timeline;
}

void SimulatedHost::setName(QString name)
{
    const std::lock_guard lock(m_mutex);
    m_name = std::move(name);
}

void SimulatedHost::setVersionString(QString version)
{
    const std::lock_guard lock(m_mutex);
    m_version = std::move(version);
}

void SimulatedHost::setTimeline(std::shared_ptr<ProTimeline> timeline)
{
    std::shared_ptr<ProTimeline> previous;
    const std::lock_guard lock(m_mutex);
    previous = std::exchange(m_timeline, std::move(timeline));
}

} // namespace lumvar::host
