#include "service/JobHistoryManager.h"

#include "async/Error.h"
#include "async/Spawn.h"
#include "files/SafeName.h"
#include "files/TempDirectory.h"
#include "files/UserFileCopy.h"
#include "log/Log.h"
#include "service/APIClient.h"
#include "service/APIResponse.h"
#include "service/GenerationManager.h"
#include "service/VideoTrackInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace lumvar {

using namespace std::chrono_literals;

namespace {

constexpr int historyLimit = 5;
constexpr auto pollInterval = 3s;
constexpr qsizetype exportNameLength = 40;

bool isPending(const VideoJobSummary &summary)
{
    return summary.status == QLatin1String("starting") || summary.status == QLatin1String("processing");
}

// The first `count` user-perceived characters, so an emoji sequence is never cut in half.
QString leadingGraphemes(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    while (taken < count) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++taken;
    }
    return text.left(finder.position());
}

void assertMainThread()
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

JobHistoryManager::JobHistoryManager(APIClient &apiClient, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_apiClient(apiClient)
    , m_clock(clock)
{
}

JobHistoryManager &JobHistoryManager::shared()
{
    // Owned by the application object: lives as long as the process runs its event loop.
    static auto *instance = new JobHistoryManager(APIClient::shared(), Clock::steady(), QCoreApplication::instance());
    return *instance;
}

QCoro::Task<void> JobHistoryManager::refresh(CancelToken token)
{
    assertMainThread();
    QPointer<JobHistoryManager> self(this);
    const std::uint64_t epoch = m_epoch;
    setLoading(m_jobs.empty());
    setErrorMessage(std::nullopt);

    std::optional<VideoJobList> list;
    QString failure;
    bool cancelled = false;
    try {
        // Arguments live in named locals: g++ 12 mishandles temporaries inside a co_await expression.
        QString path = QStringLiteral("/api/ai/jobs?limit=%1").arg(historyLimit);
        QString method = QStringLiteral("GET");
        std::optional<QByteArray> body;
        APIResponse<VideoJobList> response = co_await m_apiClient.request<APIResponse<VideoJobList>>(
            std::move(path), std::move(method), std::move(body), token);
        list = std::move(response.data);
    } catch (const Cancelled &) {
        cancelled = true;
    } catch (const std::exception &error) {
        failure = errorDescription(error);
    }

    if (!self || cancelled || epoch != m_epoch)
        co_return;
    if (list) {
        applySummaries(list->jobs);
        m_hasLoaded = true;
        setLoading(false);
        updatePolling();
        downloadCompletedJobs();
        co_return;
    }
    setLoading(false);
    if (m_jobs.empty())
        setErrorMessage(failure);
    log::line("Lumvar: 加载生成历史失败 · %@", {failure});
}

void JobHistoryManager::applySummaries(const std::vector<VideoJobSummary> &summaries)
{
    std::vector<HistoryJob> jobs;
    jobs.reserve(summaries.size());
    for (const VideoJobSummary &summary : summaries) {
        HistoryJob job{summary, std::nullopt, std::nullopt};
        if (const auto file = m_localFiles.find(summary.jobID); file != m_localFiles.end())
            job.localURL = file->second;
        if (const auto label = m_aspectLabels.find(summary.jobID); label != m_aspectLabels.end())
            job.aspectRatioLabel = label->second;
        jobs.push_back(std::move(job));
    }
    setJobs(std::move(jobs));
}

bool JobHistoryManager::hasPendingJob() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(), [](const HistoryJob &job) { return isPending(job.summary); });
}

void JobHistoryManager::updatePolling()
{
    if (hasPendingJob()) {
        if (m_pollToken)
            return;
        CancelToken token;
        m_pollToken = token;
        spawn(this, [this, token] { return poll(token); }, "history poll");
        return;
    }
    // Taken out first: cancelling may resume the poll at once.
    if (auto running = std::exchange(m_pollToken, std::nullopt))
        running->cancel();
}

QCoro::Task<void> JobHistoryManager::poll(CancelToken token)
{
    QPointer<JobHistoryManager> self(this);
    for (;;) {
        if (token.isCancelled())
            co_return;
        try {
            co_await m_clock.sleep(pollInterval, token);
        } catch (const Cancelled &) {
            // Only a cancellation ends a sleep early; the check below ends the poll.
        }
        if (token.isCancelled() || !self)
            co_return;
        co_await refresh(token);
        if (!self)
            co_return;
        if (!hasPendingJob()) {
            // A cancelled poll's handle belongs to whoever cancelled it, who may have started
            // a new poll under that name.
            if (!token.isCancelled())
                m_pollToken.reset();
            co_return;
        }
        if (token.isCancelled())
            co_return;
    }
}

void JobHistoryManager::downloadCompletedJobs()
{
    QString folder;
    try {
        folder = TempDirectory::ensure(TempFolder::Generated);
    } catch (const Error &) {
        // No cached file can be trusted; the downloads below fail with the reason and log it.
    }

    const std::vector<HistoryJob> jobs = m_jobs; // setLocalFile changes the list
    for (const HistoryJob &job : jobs) {
        if (job.summary.status != QLatin1String("succeeded") || job.localURL)
            continue;
        const QString &jobID = job.id();
        // The id is the service's: it names a file only through the safe-name mapping.
        const bool cached =
            !folder.isEmpty() && QFileInfo(QDir(folder).filePath(safeFileName(jobID) + QStringLiteral(".mp4"))).isFile();
        // A file already there is linked once the download has found it to be a movie, which
        // takes a read off the main thread; one that is none is fetched afresh when it can be.
        if ((!cached && !job.summary.outputURL) || m_downloads.contains(jobID))
            continue;

        const DownloadTask task{CancelToken(), m_nextTaskID++};
        m_downloads.emplace(jobID, task);
        spawn(
            this,
            [this, jobID, outputURL = job.summary.outputURL.value_or(QUrl()), task, epoch = m_epoch] {
                return download(jobID, outputURL, task.token, task.id, epoch);
            },
            "history download");
    }
}

QCoro::Task<void> JobHistoryManager::download(QString jobID, QUrl outputURL, CancelToken token, std::uint64_t taskID,
                                              std::uint64_t epoch)
{
    QPointer<JobHistoryManager> self(this);
    std::optional<QString> path;
    QString failure;
    bool cancelled = false;
    try {
        path = co_await GenerationManager::download(outputURL, jobID, token);
    } catch (const Cancelled &) {
        cancelled = true;
    } catch (const std::exception &error) {
        failure = errorDescription(error);
    }

    if (!cancelled && !path)
        log::line("Lumvar: 历史视频下载失败 · %@ · %@", {jobID, failure});
    if (!self)
        co_return;
    if (const auto entry = m_downloads.find(jobID); entry != m_downloads.end() && entry->second.id == taskID)
        m_downloads.erase(entry);
    if (path && !token.isCancelled() && epoch == m_epoch)
        setLocalFile(jobID, QUrl::fromLocalFile(*path));
}

HistoryJob *JobHistoryManager::firstJob(const QString &jobID)
{
    const auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const HistoryJob &job) { return job.id() == jobID; });
    return it == m_jobs.end() ? nullptr : &*it;
}

void JobHistoryManager::setLocalFile(const QString &jobID, const QUrl &fileURL)
{
    assertMainThread();
    m_localFiles.insert_or_assign(jobID, fileURL);
    if (HistoryJob *job = firstJob(jobID)) {
        job->localURL = fileURL;
        Q_EMIT jobsChanged();
    }
    spawn(
        this, [this, jobID, fileURL, epoch = m_epoch] { return loadAspectLabel(jobID, fileURL, epoch); },
        "history aspect label");
}

QCoro::Task<void> JobHistoryManager::loadAspectLabel(QString jobID, QUrl fileURL, std::uint64_t epoch)
{
    if (m_aspectLabels.contains(jobID))
        co_return;
    QPointer<JobHistoryManager> self(this);
    QString path = fileURL.toLocalFile();
    const std::optional<VideoTrackInfo> info = co_await VideoTrackInfo::load(std::move(path));
    if (!info || !self || epoch != m_epoch)
        co_return;
    const QString label = VideoTrackInfo::aspectRatioLabel(info->width, info->height);
    m_aspectLabels.insert_or_assign(jobID, label);
    if (HistoryJob *job = firstJob(jobID)) {
        job->aspectRatioLabel = label;
        Q_EMIT jobsChanged();
    }
}

QString JobHistoryManager::exportFileName(const HistoryJob &job)
{
    const QString prompt = job.summary.prompt.trimmed();
    if (prompt.isEmpty())
        return QStringLiteral("Generated Clip");
    QString name = leadingGraphemes(prompt, exportNameLength);
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    return name;
}

std::optional<QUrl> JobHistoryManager::exportForDrag(const HistoryJob &job)
{
    assertMainThread();
    if (!job.localURL)
        return std::nullopt;
    try {
        const QDir folder(TempDirectory::ensure(TempFolder::HistoryExport));
        const QString target = folder.filePath(exportFileName(job) + QStringLiteral(".mp4"));
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            QFile stale(target);
            if (!stale.remove())
                throw Error(stale.errorString());
        }
        UserFileCopy::make(job.localURL->toLocalFile(), target);
        return QUrl::fromLocalFile(target);
    } catch (const Error &error) {
        log::line("Lumvar: 历史记录导出拖拽文件失败: %@", {error.description()});
        return job.localURL;
    }
}

void JobHistoryManager::reset()
{
    assertMainThread();
    ++m_epoch;
    // Taken out first: cancelling may resume a task at once, and it must find the maps settled.
    if (auto running = std::exchange(m_pollToken, std::nullopt))
        running->cancel();
    const auto downloads = std::exchange(m_downloads, {});
    for (const auto &[jobID, task] : downloads)
        task.token.cancel();

    setJobs({});
    m_localFiles.clear();
    m_aspectLabels.clear();
    m_hasLoaded = false;
    setLoading(false);
    setErrorMessage(std::nullopt);
}

void JobHistoryManager::setJobs(std::vector<HistoryJob> jobs)
{
    if (jobs == m_jobs)
        return;
    m_jobs = std::move(jobs);
    Q_EMIT jobsChanged();
}

void JobHistoryManager::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void JobHistoryManager::setErrorMessage(std::optional<QString> message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

} // namespace lumvar
