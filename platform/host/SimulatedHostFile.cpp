#include "host/SimulatedHostFile.h"

#include "host/HostSdk.h"
#include "host/SimulatedHost.h"
#include "host/SimulatedTimeline.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

using namespace Qt::Literals::StringLiterals;

namespace lumvar::host {

namespace {
// A real state file is a few lines; anything bigger is not one.
constexpr qint64 maximumFileSize = 64 * 1024;
} // namespace

SimulatedHostFile::SimulatedHostFile(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_timeline(std::make_shared<SimulatedTimeline>())
    , m_host(std::make_shared<SimulatedHost>(u"Final Cut Pro"_s, QString(), m_timeline))
{
    // Editors save by writing a new file and renaming it over the old one, which drops the file
    // from the watch list; watching the folder as well catches that.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &SimulatedHostFile::reload);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &SimulatedHostFile::reload);
    rewatch();
    reload();
}

SimulatedHostFile::~SimulatedHostFile()
{
    if (HostSdk::currentHost() == m_host)
        HostSdk::setCurrentHost(nullptr);
}

SimulatedHostFile *SimulatedHostFile::installFromEnvironment(QObject *parent)
{
    const QString path = qEnvironmentVariable(environmentVariable);
    if (path.isEmpty())
        return nullptr;
    return new SimulatedHostFile(path, parent);
}

void SimulatedHostFile::rewatch()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
    if (QFileInfo::exists(m_path) && !m_watcher.files().contains(m_path))
        m_watcher.addPath(m_path);
}

void SimulatedHostFile::reload()
{
    rewatch();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return; // Not there (yet): keep the last state until it appears.
    if (file.size() > maximumFileSize) {
        qWarning("simulated host: %s is too large to be a host state file", qPrintable(m_path));
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        // A half-written file is normal while an editor saves; the next change brings the rest.
        qWarning("simulated host: %s is not a JSON object (%s)", qPrintable(m_path),
                 qPrintable(parseError.errorString()));
        return;
    }
    const QJsonObject state = document.object();

    m_host->setName(state.value("hostName"_L1).toString(u"Final Cut Pro"_s));
    m_host->setVersionString(state.value("hostVersion"_L1).toString());
    const bool hasTimeline = state.value("timeline"_L1).toBool(true);
    m_host->setTimeline(hasTimeline ? m_timeline : nullptr);

    std::optional<ProSequence> sequence;
    if (const QJsonValue name = state.value("sequenceName"_L1); name.isString())
        sequence = ProSequence{name.toString()};
    if (sequence != m_timeline->activeSequence())
        m_timeline->setActiveSequence(sequence);

    const MediaTime playhead = MediaTime::fromSeconds(state.value("playheadSeconds"_L1).toDouble(0.0));
    if (playhead != m_timeline->playheadTime())
        m_timeline->setPlayheadTime(playhead);

    if (HostSdk::currentHost() != m_host)
        HostSdk::setCurrentHost(m_host);
    Q_EMIT reloaded();
}

} // namespace lumvar::host
