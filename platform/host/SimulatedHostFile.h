#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <memory>

namespace lumvar::host {

class SimulatedHost;
class SimulatedTimeline;

/// The simulated host of a local run, fed from a small JSON file and re-read whenever the file
/// changes, so a developer can move the playhead or open a sequence by editing it:
///
///     { "hostName": "…", "hostVersion": "11.0", "timeline": true,
///       "sequenceName": "Main Edit", "playheadSeconds": 12.5 }
///
/// "sequenceName" null (or absent) means no open sequence; "timeline" false means no timeline.
/// While the file is readable the host is installed as the SDK's current host; a file that
/// cannot be read or parsed keeps the last good state and says so on standard error.
class SimulatedHostFile final : public QObject
{
    Q_OBJECT

public:
    /// The environment variable that names the file for a local run.
    static constexpr const char *environmentVariable = "LUMVAR_SIMULATED_HOST";

    explicit SimulatedHostFile(QString path, QObject *parent = nullptr);
    ~SimulatedHostFile() override;

    /// Starts a simulated host from the file named by the environment variable, or does nothing
    /// (and returns null) when it is not set. Main thread.
    static SimulatedHostFile *installFromEnvironment(QObject *parent);

    [[nodiscard]] std::shared_ptr<SimulatedHost> host() const { return m_host; }

Q_SIGNALS:
    /// The file was read and its state applied.
    void reloaded();

private:
    void reload();
    void rewatch();

    QString m_path;
    QFileSystemWatcher m_watcher;
    std::shared_ptr<SimulatedTimeline> m_timeline;
    std::shared_ptr<SimulatedHost> m_host;
};

} // namespace lumvar::host
