#include "workflow/ProExtensionBridge.h"

#include "host/HostSdk.h"
#include "host/ProHost.h"
#include "host/ProTimeline.h"
#include "host/TimelineObserver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cmath>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

namespace {
struct HostAndTimeline
{
    std::shared_ptr<host::ProHost> host;
    std::shared_ptr<host::ProTimeline> timeline;
};

std::optional<HostAndTimeline> currentHostAndTimeline()
{
    auto host = std::dynamic_pointer_cast<host::ProHost>(host::HostSdk::currentHost());
    if (!host)
        return std::nullopt;
    auto timeline = host->timeline();
    if (!timeline)
        return std::nullopt;
    return HostAndTimeline{std::move(host), std::move(timeline)};
}

void assertMainThread()
{
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
}
} // namespace

/// The bridge's face towards the host. Called on the host's threads; it only posts a refresh to
/// the bridge. The bridge detaches it on destruction under the lock, so a notification racing
/// with the destruction either posts while the bridge still exists (and Qt drops the posted call
/// with the bridge) or sees no bridge at all.
class ProExtensionBridge::Observer final : public host::TimelineObserver
{
public:
    explicit Observer(ProExtensionBridge *bridge)
        : m_bridge(bridge)
    {
    }

    void detach()
    {
        const std::lock_guard lock(m_mutex);
        m_bridge = nullptr;
    }

    void activeSequenceChanged() override { scheduleRefresh(); }
    void playheadTimeChanged() override { scheduleRefresh(); }
    void sequenceTimeRangeChanged() override { scheduleRefresh(); }

private:
    void scheduleRefresh()
    {
        const std::lock_guard lock(m_mutex);
        if (m_bridge)
            QMetaObject::invokeMethod(m_bridge, &ProExtensionBridge::refresh, Qt::QueuedConnection);
    }

    std::mutex m_mutex;
    ProExtensionBridge *m_bridge;
};

ProExtensionBridge::ProExtensionBridge(QObject *parent)
    : QObject(parent)
    , m_observer(std::make_shared<Observer>(this))
{
    assertMainThread();
}

ProExtensionBridge::~ProExtensionBridge()
{
    m_observer->detach();
}

void ProExtensionBridge::start(SnapshotHandler onSnapshot)
{
    assertMainThread();
    m_onSnapshot = std::move(onSnapshot);
    const auto current = currentHostAndTimeline();
    if (!current) {
        deliver(TimelineSnapshot::fallback());
        return;
    }
    m_timeline = current->timeline;
    current->timeline->addObserver(m_observer);
    publish(*current->host, *current->timeline);
}

void ProExtensionBridge::refresh()
{
    assertMainThread();
    // Reads the host afresh; a host or timeline that turned up later is read but not observed.
    const auto current = currentHostAndTimeline();
    if (!current) {
        deliver(TimelineSnapshot::fallback());
        return;
    }
    publish(*current->host, *current->timeline);
}

void ProExtensionBridge::publish(const host::ProHost &host, const host::ProTimeline &timeline)
{
    TimelineSnapshot snapshot;
    const double playhead = timeline.playheadTime().seconds();
    snapshot.playheadSeconds = (std::isnan(playhead) || playhead < 0) ? 0.0 : playhead;
    const auto sequence = timeline.activeSequence();
    snapshot.sequenceName = sequence ? sequence->name : u"Active timeline"_s;
    snapshot.hostName = host.name();
    snapshot.hostVersion = host.versionString();
    deliver(snapshot);
}

void ProExtensionBridge::deliver(const TimelineSnapshot &snapshot)
{
    // Always later, from the event loop: the handler may belong to an object that is still
    // being constructed when it calls `start`.
    QMetaObject::invokeMethod(
        this,
        [this, snapshot] {
            if (m_onSnapshot)
                m_onSnapshot(snapshot);
        },
        Qt::QueuedConnection);
}

} // namespace lumvar
