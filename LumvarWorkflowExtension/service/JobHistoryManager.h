#pragma once

#include "async/CancelToken.h"
#include "async/Clock.h"
#include "service/HistoryJob.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace lumvar {

class APIClient;

/// The account's five most recent generation jobs, each with its result file once that is on
/// disk and the result's aspect-ratio label. Polls the service every 3 seconds while a listed job
/// is starting or processing, downloads finished results into "LumvarGenerated" (one download per
/// job at a time) and copies a result under a readable name for dragging. Main thread only.
class JobHistoryManager final : public QObject
{
    Q_OBJECT
public:
    JobHistoryManager(APIClient &apiClient, Clock &clock = Clock::steady(), QObject *parent = nullptr);

    /// The process-wide instance on `APIClient::shared()`, made on first use.
    static JobHistoryManager &shared();

    /// The last list received, in the service's order.
    [[nodiscard]] const std::vector<HistoryJob> &jobs() const { return m_jobs; }
    /// A refresh that began with an empty list is running.
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    /// Why the last refresh failed; set only while the list is empty.
    [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    /// A refresh has succeeded since construction or the last `reset`.
    [[nodiscard]] bool hasLoaded() const { return m_hasLoaded; }
    [[nodiscard]] bool isPolling() const { return m_pollToken.has_value(); }

    /// Fetches the list again. Never throws: a failure is logged and shown through
    /// `errorMessage`; a cancelled refresh changes nothing. Refreshes may overlap; the last to
    /// finish wins. One that was running when `reset` came applies nothing.
    QCoro::Task<void> refresh(CancelToken token = CancelToken());

    /// Records the result file of a job (the tool panels download their own results). A job not
    /// listed now gets the file when a later refresh lists it.
    void setLocalFile(const QString &jobID, const QUrl &fileURL);

    /// A fresh copy of the job's result in "LumvarHistoryExport", named after its prompt, for a
    /// drag to the host. When the copy cannot be made the result file itself is returned; none
    /// when the job has no result file.
    std::optional<QUrl> exportForDrag(const HistoryJob &job);

    /// The copy's file name without extension: the trimmed prompt cut to 40 characters as a
    /// reader counts them, with "/" and ":" turned into "-"; "Generated Clip" for an empty prompt.
    [[nodiscard]] static QString exportFileName(const HistoryJob &job);

    /// Forgets the account: stops the poll and the downloads and empties the list and every map.
    /// Files on disk stay.
    void reset();

Q_SIGNALS:
    void jobsChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    struct DownloadTask
    {
        CancelToken token;
        std::uint64_t id = 0;
    };

    void applySummaries(const std::vector<VideoJobSummary> &summaries);
    void updatePolling();
    void downloadCompletedJobs();
    QCoro::Task<void> poll(CancelToken token);
    QCoro::Task<void> download(QString jobID, QUrl outputURL, CancelToken token, std::uint64_t taskID,
                               std::uint64_t epoch);
    QCoro::Task<void> loadAspectLabel(QString jobID, QUrl fileURL, std::uint64_t epoch);
    [[nodiscard]] bool hasPendingJob() const;
    HistoryJob *firstJob(const QString &jobID);

    void setJobs(std::vector<HistoryJob> jobs);
    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);

    APIClient &m_apiClient;
    Clock &m_clock;
    std::vector<HistoryJob> m_jobs;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    bool m_hasLoaded = false;
    std::optional<CancelToken> m_pollToken;
    std::map<QString, DownloadTask> m_downloads;
    std::map<QString, QUrl> m_localFiles;
    std::map<QString, QString> m_aspectLabels;
    std::uint64_t m_nextTaskID = 1;
    // Bumped by `reset`: work begun for the previous account (a refresh, a download, a label)
    // sees the change when it resumes and applies nothing, so sign-out cannot bring back that
    // account's jobs or restart its poll.
    std::uint64_t m_epoch = 0;
};

} // namespace lumvar
