#pragma once

#include "async/CancelToken.h"
#include "async/Clock.h"
#include "async/Retry.h"
#include "service/VideoGenerationRequest.h"
#include "service/VideoJobStatus.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace lumvar {

class APIClient;
class UserManager;

/// The result of one generation: the service's job and the downloaded file.
struct GeneratedExtend
{
    QString jobID;
    QString localPath;
};

/// Turns one generation request into a finished MP4 on disk: uploads a prepared clip, creates the
/// job, polls it until it ends and downloads the result into "LumvarGenerated". A created job is
/// never cancelled by us; the call runs until the job ends, a deadline passes or the caller's
/// token is cancelled. Main thread only.
class GenerationManager final : public QObject
{
    Q_OBJECT
public:
    using ProgressHandler = std::function<void(double)>;
    using JobCreatedHandler = std::function<void(const QString &jobID)>;

    GenerationManager(APIClient &apiClient, UserManager &userManager, Clock &clock = Clock::steady(),
                      QObject *parent = nullptr);

    static GenerationManager &shared();

    /// Lower-case extensions of the source files we accept.
    [[nodiscard]] static const QSet<QString> &supportedVideoExtensions();
    /// The media type the upload is signed for, by the file's extension.
    [[nodiscard]] static QString contentType(const QString &filePath);

    /// Uploads the file to a signed address; returns the object key to name in the request.
    QCoro::Task<QString> uploadSourceClip(QString filePath, ProgressHandler onUploadProgress,
                                          CancelToken token = CancelToken());

    /// Maps an upload fraction onto the panel's progress (0.06 to 0.38) and hands it to `handler`
    /// later, on `receiver`'s thread, unless `receiver` is gone by then. Callable from any
    /// thread while `receiver` exists.
    static void reportUploadProgress(QObject *receiver, ProgressHandler handler, double fraction);

    QCoro::Task<GeneratedExtend> generate(VideoGenerationRequest request, JobCreatedHandler onJobCreated,
                                          ProgressHandler onProgress, CancelToken token = CancelToken());

    /// Downloads a job's result into "LumvarGenerated" under a name made from the job id, or
    /// returns the file already there. Only a movie becomes the result: a download that is none
    /// fails with `downloadFailed`, and a file at the name that is none is fetched afresh.
    /// Cookie-less; the file appears complete or not at all.
    /// A second caller for the same job while a transfer runs shares that transfer and its
    /// outcome. Cancelling `token` ends only this caller's wait; the transfer stops when no
    /// caller waits for it any more.
    static QCoro::Task<QString> download(QUrl outputURL, QString jobID, CancelToken token = CancelToken());

    /// Whether a failed status fetch is worth another attempt.
    [[nodiscard]] static bool isRetryable(const std::exception_ptr &error);

    /// The account whose sign-in a generation needs and whose balance it re-reads.
    [[nodiscard]] UserManager &userManager() const { return m_userManager; }

    /// Tests pin the backoff waits.
    void setRetryJitter(JitterSource jitter) { m_jitter = std::move(jitter); }

private:
    struct SharedDownload;
    static QCoro::Task<void> transfer(std::shared_ptr<SharedDownload> shared, QUrl outputURL);
    static QCoro::Task<QString> fetchResult(QString target, QUrl outputURL, CancelToken token);
    QCoro::Task<QUrl> pollJob(QString jobID, std::function<void()> onTick, CancelToken token);
    QCoro::Task<VideoJobStatus> fetchStatus(QString jobID, CancelToken token);

    APIClient &m_apiClient;
    UserManager &m_userManager;
    Clock &m_clock;
    JitterSource m_jitter = fullJitter;
};

} // namespace lumvar
