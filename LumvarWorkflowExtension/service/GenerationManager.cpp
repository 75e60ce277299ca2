#include "service/GenerationManager.h"

#include "async/Error.h"
#include "async/Wakeup.h"
#include "files/SafeName.h"
#include "files/TempDirectory.h"
#include "log/Log.h"
#include "service/APIClient.h"
#include "service/GenerationError.h"
#include "service/JsonCodec.h"
#include "service/MediaProbe.h"
#include "service/NetworkTransfer.h"
#include "service/NullCookieJar.h"
#include "service/ServiceAddress.h"
#include "service/SignedUpload.h"
#include "service/TransportError.h"
#include "service/UserManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryFile>

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace lumvar {

using namespace std::chrono_literals;

namespace {

constexpr auto pollInterval = 3s;
constexpr auto pollDeadline = 1200s;
constexpr auto startDeadline = 45s;
constexpr double pollProgressStart = 0.42;
constexpr double pollProgressStep = 0.03;
constexpr double pollProgressCap = 0.88;

const RetryPolicy statusRetryPolicy{5, 1s, 20s};

// The one download session of the process: no cookies in either direction, made on first use.
QNetworkAccessManager &downloadNetwork()
{
    static QNetworkAccessManager *network = [] {
        auto *manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setCookieJar(new NullCookieJar(manager));
        manager->setAutoDeleteReplies(false);
        return manager;
    }();
    return *network;
}

} // namespace

GenerationManager::GenerationManager(APIClient &apiClient, UserManager &userManager, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_apiClient(apiClient)
    , m_userManager(userManager)
    , m_clock(clock)
{
}

GenerationManager &GenerationManager::shared()
{
    static auto *instance =
        new GenerationManager(APIClient::shared(), UserManager::shared(), Clock::steady(), QCoreApplication::instance());
    return *instance;
}

const QSet<QString> &GenerationManager::supportedVideoExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("mp4"), QStringLiteral("mov")};
    return extensions;
}

QString GenerationManager::contentType(const QString &filePath)
{
    const QString extension = QFileInfo(filePath).suffix().toLower();
    if (extension == QLatin1String("mov"))
        return QStringLiteral("video/quicktime");
    if (extension == QLatin1String("m4v"))
        return QStringLiteral("video/x-m4v");
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (extension == QLatin1String("png"))
        return QStringLiteral("image/png");
    return QStringLiteral("video/mp4");
}

QCoro::Task<QString> GenerationManager::uploadSourceClip(QString filePath, ProgressHandler onUploadProgress,
                                                         CancelToken token)
{
    const QFileInfo info(filePath);
    if (!info.isFile() || !info.isReadable())
        throw GenerationError::unreadableFile(info.fileName());

    const SignUploadRequest body{info.fileName(), contentType(filePath), info.size()};
    // Arguments live in named locals: g++ 12 mishandles temporaries inside a co_await expression.
    QString path = QStringLiteral("/api/storage/sign-upload");
    QString method = QStringLiteral("POST");
    QByteArray bytes = QByteArray::fromStdString(body.toJson().dump());
    APIResponse<SignedUpload> response =
        co_await m_apiClient.request<APIResponse<SignedUpload>>(std::move(path), std::move(method), std::move(bytes), token);
    const SignedUpload signedUpload = std::move(response.data);
    // The address comes from the service's answer; only a secure or local one gets the file.
    if (!ServiceAddress::isAccepted(signedUpload.uploadURL))
        throw APIClientError::invalidResponse();

    co_await m_apiClient.upload(filePath, signedUpload.uploadURL, signedUpload.requiredHeaders,
                                std::move(onUploadProgress), token);
    co_return signedUpload.objectKey;
}

void GenerationManager::reportUploadProgress(QObject *receiver, ProgressHandler handler, double fraction)
{
    if (!handler || !receiver)
        return;
    // Posted to the receiver, so a value still queued when the receiver goes is dropped with it.
    QMetaObject::invokeMethod(
        receiver, [handler = std::move(handler), fraction] { handler(0.06 + 0.32 * fraction); }, Qt::QueuedConnection);
}

QCoro::Task<GeneratedExtend> GenerationManager::generate(VideoGenerationRequest request, JobCreatedHandler onJobCreated,
                                                         ProgressHandler onProgress, CancelToken token)
{
    auto report = [&onProgress](double value) {
        if (onProgress)
            onProgress(value);
    };

    QString path = QStringLiteral("/api/ai/gen-video");
    QString method = QStringLiteral("POST");
    QByteArray bytes = QByteArray::fromStdString(request.toJson().dump());
    APIResponse<CreatedVideoJob> created =
        co_await m_apiClient.request<APIResponse<CreatedVideoJob>>(std::move(path), std::move(method), std::move(bytes), token);
    const CreatedVideoJob job = std::move(created.data);
    log::line("Lumvar: 已创建生成任务 %@, 模型 %@, 扣费 %d credits, duration=%ds, resolution=%@",
              {job.jobID, request.modelId, job.cost, request.output.duration, request.output.resolution});

    co_await m_userManager.refreshCredits();
    if (onJobCreated)
        onJobCreated(job.jobID);
    report(pollProgressStart);

    double pollProgress = pollProgressStart;
    std::function<void()> onTick = [&] {
        pollProgress = pollProgress + pollProgressStep < pollProgressCap ? pollProgress + pollProgressStep : pollProgressCap;
        report(pollProgress);
    };
    const QUrl outputURL = co_await pollJob(job.jobID, std::move(onTick), token);

    report(0.92);
    const QString localPath = co_await download(outputURL, job.jobID, token);
    report(1.0);
    co_await m_userManager.refreshCredits();
    co_return GeneratedExtend{job.jobID, localPath};
}

QCoro::Task<QUrl> GenerationManager::pollJob(QString jobID, std::function<void()> onTick, CancelToken token)
{
    const Clock::TimePoint start = m_clock.now();
    const Clock::TimePoint deadline = start + pollDeadline;
    const Clock::TimePoint notStartedDeadline = start + startDeadline;

    for (;;) {
        if (m_clock.now() >= deadline)
            throw GenerationError::timedOut();
        token.throwIfCancelled();
        co_await m_clock.sleep(pollInterval, token);
        onTick();

        std::optional<VideoJobStatus> status;
        std::exception_ptr failure;
        try {
            auto attempt = [this, jobID, token] { return fetchStatus(jobID, token); };
            RetryDecision decide = &GenerationManager::isRetryable;
            status = co_await retry<VideoJobStatus>(std::move(attempt), statusRetryPolicy, std::move(decide), m_clock,
                                                    token, m_jitter);
        } catch (const Cancelled &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            log::line("Lumvar: 轮询任务状态失败，将继续等待 · %@", {errorDescription(failure)});
            continue;
        }

        if (status->status == QLatin1String("succeeded")) {
            if (!status->outputURL)
                throw GenerationError::jobFailed(QStringLiteral("Job succeeded but returned no video URL."));
            co_return *status->outputURL;
        }
        if (status->status == QLatin1String("failed"))
            throw GenerationError::jobFailed(status->error.value_or(QStringLiteral("Video generation failed.")));
        if (status->status == QLatin1String("canceled"))
            throw GenerationError::jobFailed(QStringLiteral("Video generation was canceled."));
        if (status->status == QLatin1String("starting") && m_clock.now() >= notStartedDeadline)
            throw GenerationError::jobFailed(QStringLiteral("Video generation did not start. Please try again."));
    }
}

QCoro::Task<VideoJobStatus> GenerationManager::fetchStatus(QString jobID, CancelToken token)
{
    // The id is the service's; as one escaped path segment it cannot reach another route.
    QString path = QStringLiteral("/api/ai/gen-video/status/") + pathSegment(jobID);
    QString method = QStringLiteral("GET");
    APIResponse<VideoJobStatus> response = co_await m_apiClient.request<APIResponse<VideoJobStatus>>(
        std::move(path), std::move(method), std::nullopt, std::move(token));
    co_return std::move(response.data);
}

bool GenerationManager::isRetryable(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled &) {
        return false;
    } catch (const APIClientError &clientError) {
        switch (clientError.kind()) {
        case APIClientError::Kind::InvalidURL:
            return false;
        case APIClientError::Kind::HttpStatus: {
            const int status = clientError.status();
            return status == 408 || status == 429 || status >= 500;
        }
        case APIClientError::Kind::Server:
        case APIClientError::Kind::InvalidResponse:
            return true;
        }
        return true;
    } catch (...) {
        // Transport failures, undecodable answers and anything else are worth another try.
        return true;
    }
}

// One transfer of a job's result, shared by every caller that asks for the job while it runs:
// the tool panel's run and the job history both see the job succeed and ask at about the same
// time, and the file must be fetched once. Main thread only.
struct GenerationManager::SharedDownload
{
    QString target;
    CancelToken token; // the transfer's own; cancelled when its last waiter gives up
    int waiters = 0;
    bool done = false;
    std::optional<QString> path;
    std::exception_ptr failure;
    std::vector<QPointer<Wakeup>> wakeups;

    // Transfers running now, by target file.
    static std::map<QString, std::shared_ptr<SharedDownload>> &running()
    {
        static std::map<QString, std::shared_ptr<SharedDownload>> transfers;
        return transfers;
    }

    // Later callers for the target start a new transfer.
    void forget()
    {
        if (const auto entry = running().find(target); entry != running().end() && entry->second.get() == this)
            running().erase(entry);
    }

    void finish()
    {
        done = true;
        // Queued: a waiter resumed here could run on and start another download of this job
        // before the registry forgot this one.
        for (const QPointer<Wakeup> &wakeup : std::exchange(wakeups, {}))
            if (wakeup)
                QMetaObject::invokeMethod(wakeup.data(), &Wakeup::fire, Qt::QueuedConnection);
    }
};

QCoro::Task<QString> GenerationManager::download(QUrl outputURL, QString jobID, CancelToken token)
{
    const QDir folder(TempDirectory::ensure(TempFolder::Generated));
    // The job id comes from the service: it names the file only through the safe-name mapping.
    const QString target = folder.filePath(safeFileName(jobID) + QStringLiteral(".mp4"));
    token.throwIfCancelled();

    // Judging a file already there takes a read off the main thread, so it is part of the shared
    // transfer: no second caller sees the name half-judged or replaced under it.
    std::shared_ptr<SharedDownload> shared;
    if (const auto running = SharedDownload::running().find(target); running != SharedDownload::running().end()) {
        shared = running->second;
    } else {
        shared = std::make_shared<SharedDownload>();
        shared->target = target;
        SharedDownload::running().emplace(target, shared);
        transfer(shared, outputURL); // runs on by itself and reports through `shared`
    }

    ++shared->waiters;
    Wakeup wakeup;
    bool cancelled = false;
    shared->wakeups.push_back(&wakeup);
    const auto connection = token.onCancelled(&wakeup, [&] {
        cancelled = true;
        QMetaObject::invokeMethod(&wakeup, &Wakeup::fire, Qt::QueuedConnection);
    });
    if (!shared->done)
        co_await wakeup.wait();
    QObject::disconnect(connection);
    --shared->waiters;

    if (cancelled) {
        if (!shared->done && shared->waiters == 0) {
            // Nobody wants the file any more: stop fetching it, and let a later caller start afresh.
            shared->forget();
            shared->token.cancel();
        }
        throw Cancelled();
    }
    if (shared->failure)
        std::rethrow_exception(shared->failure);
    QString path = *shared->path;
    co_return path;
}

QCoro::Task<void> GenerationManager::transfer(std::shared_ptr<SharedDownload> shared, QUrl outputURL)
{
    try {
        shared->path = co_await fetchResult(shared->target, outputURL, shared->token);
    } catch (...) {
        shared->failure = std::current_exception();
    }
    shared->forget();
    shared->finish();
}

QCoro::Task<QString> GenerationManager::fetchResult(QString target, QUrl outputURL, CancelToken token)
{
    // A result kept earlier is reused without a request, but only while it is a movie: a page or
    // an empty answer that once reached the job's name must not stand for the result for ever.
    if (QFileInfo::exists(target)) {
        const bool playable = co_await isPlayableMovie(target);
        if (playable)
            co_return target;
        QFile::remove(target);
    }
    if (!ServiceAddress::isAccepted(outputURL))
        throw GenerationError::downloadFailed();

    // Written beside the target and moved into place, so the name only ever shows a whole file.
    QTemporaryFile partial(QFileInfo(target).dir().filePath(QStringLiteral(".download-XXXXXX")));
    if (!partial.open())
        throw Error(QStringLiteral("Cannot write the generated video."));

    QNetworkRequest request(outputURL);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A movie gains nothing from compression. Asked this way, Qt decodes nothing: the length is
    // checked on the bytes that came, and a body encoded anyway is no movie.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = downloadNetwork().get(request);
    const TransferOutcome outcome =
        co_await NetworkTransfer::run(reply, TransferLimits{120s, pollDeadline}, std::move(token), &partial);
    if (outcome.sinkFailed || !partial.flush())
        throw Error(QStringLiteral("Cannot write the generated video."));
    if (!outcome.isSuccess())
        throw GenerationError::downloadFailed();
    // A success that is no movie (a captive portal's page, a storage error page, an empty body)
    // is no result.
    const bool playable = co_await isPlayableMovie(partial.fileName());
    if (!playable)
        throw GenerationError::downloadFailed();

    partial.close();
    // Moved over whatever reached the name meanwhile: this file is known to be a movie, and the
    // other is the same job's result or one that is not.
    if (std::rename(QFile::encodeName(partial.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        throw Error(QStringLiteral("Cannot move the generated video into place."));
    partial.setAutoRemove(false);
    co_return target;
}

} // namespace lumvar
