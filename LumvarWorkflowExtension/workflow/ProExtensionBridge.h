#pragma once

#include "workflow/TimelineContextProviding.h"

#include <QObject>

#include <memory>

namespace lumvar::host {
class ProHost;
class ProTimeline;
} // namespace lumvar::host

namespace lumvar {

/// Follows the host's timeline and delivers a snapshot on the main thread whenever something
/// changes, or the fallback snapshot when there is no host or timeline. Main thread only; the
/// host's notifications may arrive on any thread and only schedule a refresh here.
class ProExtensionBridge final : public QObject, public TimelineContextProviding
{
    Q_OBJECT

public:
    explicit ProExtensionBridge(QObject *parent = nullptr);
    ~ProExtensionBridge() override;

    void start(SnapshotHandler onSnapshot) override;
    void refresh() override;

private:
    class Observer;

    void publish(const host::ProHost &host, const host::ProTimeline &timeline);
    void deliver(const TimelineSnapshot &snapshot);

    SnapshotHandler m_onSnapshot;
    std::weak_ptr<host::ProTimeline> m_timeline;
    // The host holds observers weakly, so this is the only owner: once the bridge is gone the
    // host stops calling it.
    std::shared_ptr<Observer> m_observer;
};

} // namespace lumvar
