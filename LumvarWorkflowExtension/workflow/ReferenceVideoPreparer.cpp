#include "workflow/ReferenceVideoPreparer.h"

#include "async/LongWorkPool.h"
#include "async/WorkerPool.h"
#include "files/TempDirectory.h"
#include "log/Log.h"
#include "media/ExportSession.h"
#include "media/MediaAsset.h"
#include "service/MediaProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

using media::ExportPreset;
using media::ExportSession;
using media::MovieFileType;
using media::TimeRange;

namespace {

constexpr double kTimescale = 600.0;
constexpr std::chrono::milliseconds kProgressPollInterval{120};

// The ladder, best first; each step owns a tenth of the progress bar from 0.45 to 0.95.
constexpr std::array<ExportPreset, 5> kLadder{ExportPreset::Hd1080, ExportPreset::Hd720, ExportPreset::MediumQuality,
                                              ExportPreset::Sd640x480, ExportPreset::LowQuality};

// Deletes a file we wrote unless it is handed out: whatever path leaves a scope early (a
// rejection, an error, a cancellation) cannot leave an orphan in the prepared folder.
class OutputGuard
{
public:
    explicit OutputGuard(QString path)
        : m_path(std::move(path))
    {
    }
    ~OutputGuard()
    {
        if (!m_path.isEmpty())
            QFile::remove(m_path); // a failed deletion changes nothing for the caller
    }
    OutputGuard(const OutputGuard &) = delete;
    OutputGuard &operator=(const OutputGuard &) = delete;

    QString release() { return std::exchange(m_path, QString()); }

private:
    QString m_path;
};

QString newOutputPath(const QString &folder, const QString &extension)
{
    return QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + extension);
}

QString typeIdentifier(MovieFileType type)
{
    return type == MovieFileType::QuickTime ? u"video/quicktime"_s : u"video/mp4"_s;
}

void requireSupport(const ExportSession &session, MovieFileType type)
{
    const auto types = session.supportedFileTypes();
    if (std::find(types.begin(), types.end(), type) == types.end())
        throw ReferenceVideoPreparer::PrepareError::exportFailed(u"Export preset does not support "_s + typeIdentifier(type) + u'.');
}

struct Measured
{
    double seconds = 0;
    std::int64_t bytes = 0;
};

Measured measure(const QString &path, const TimeRange &range)
{
    return {loadDurationSecondsBlocking(path).value_or(range.durationSeconds),
            ReferenceVideoPreparer::fileSize(path).value_or(0)};
}

std::optional<ReferenceVideoPreparer::PreparedMedia> tryPassthroughCut(const QString &url, const TimeRange &range,
                                                                         const QString &folder, std::int64_t maxBytes,
                                                                         double maxSeconds,
                                                                         const ReferenceVideoPreparer::ProgressHandler &onProgress,
                                                                         const CancelToken &token)
{
    onProgress(0.08);
    QString extension = QFileInfo(url).suffix().toLower();
    if (extension.isEmpty())
        extension = u"mp4"_s;
    const MovieFileType type = extension == u"mov"_s ? MovieFileType::QuickTime : MovieFileType::Mpeg4;
    const QString outputPath = newOutputPath(folder, extension);
    OutputGuard guard(outputPath);

    ExportSession session(url, ExportPreset::Passthrough);
    requireSupport(session, type);
    session.setOutputPath(outputPath);
    session.setFileType(type);
    session.setTimeRange(range);
    session.setOptimizeForNetworkUse(type == MovieFileType::Mpeg4);
    ReferenceVideoPreparer::run(session, 0.08, 0.45, onProgress, token);
    token.throwIfCancelled();

    const Measured measured = measure(outputPath, range);
    log::line("Lumvar: passthrough 截尾完成 · %d bytes · %.2fs", {measured.bytes, measured.seconds});
    if (measured.bytes <= maxBytes && measured.seconds <= maxSeconds + 0.25)
        return ReferenceVideoPreparer::PreparedMedia{guard.release(), measured.seconds, measured.bytes, true};
    return std::nullopt;
}

ReferenceVideoPreparer::PreparedMedia transcodeLadder(const QString &url, const TimeRange &range, const QString &folder,
                                                      std::int64_t maxBytes,
                                                      const ReferenceVideoPreparer::ProgressHandler &onProgress,
                                                      const CancelToken &token)
{
    std::int64_t lastSize = 0;
    bool anyMeasured = false;
    std::optional<QString> lastError;
    for (std::size_t step = 0; step < kLadder.size(); ++step) {
        token.throwIfCancelled();
        const ExportPreset preset = kLadder[step];
        const QString name = media::exportPresetName(preset);
        const double lower = 0.45 + 0.5 * static_cast<double>(step) / 5.0;
        const double upper = 0.45 + 0.5 * static_cast<double>(step + 1) / 5.0;
        const QString outputPath = newOutputPath(folder, u"mp4"_s);
        OutputGuard guard(outputPath);
        std::optional<QString> failure;
        try {
            ExportSession session(url, preset);
            requireSupport(session, MovieFileType::Mpeg4);
            session.setOutputPath(outputPath);
            session.setFileType(MovieFileType::Mpeg4);
            session.setTimeRange(range);
            session.setOptimizeForNetworkUse(true);
            ReferenceVideoPreparer::run(session, lower, upper, onProgress, token);
        } catch (const Cancelled &) {
            throw;
        } catch (const std::exception &error) {
            failure = errorDescription(error);
        }
        if (failure) {
            log::line("Lumvar: 转码预设 %@ 失败 · %@", {name, *failure});
            lastError = failure;
            continue;
        }
        token.throwIfCancelled();

        const Measured measured = measure(outputPath, range);
        log::line("Lumvar: 转码 %@ 完成 · %d bytes · %.2fs", {name, measured.bytes, measured.seconds});
        if (measured.bytes <= maxBytes)
            return {guard.release(), measured.seconds, measured.bytes, true};
        lastSize = measured.bytes;
        anyMeasured = true;
    }
    // When no step produced a file at all, a size failure would be a false report: say what broke.
    if (!anyMeasured && lastError)
        throw ReferenceVideoPreparer::PrepareError::exportFailed(*lastError);
    throw ReferenceVideoPreparer::PrepareError::stillTooLarge(lastSize);
}

} // namespace

ReferenceVideoPreparer::PrepareError::PrepareError(Kind kind, QString description)
    : Error(std::move(description))
    , m_kind(kind)
{
}

ReferenceVideoPreparer::PrepareError ReferenceVideoPreparer::PrepareError::exportFailed(const QString &text)
{
    return PrepareError(Kind::ExportFailed, text);
}

ReferenceVideoPreparer::PrepareError ReferenceVideoPreparer::PrepareError::stillTooLarge(std::int64_t bytes)
{
    return PrepareError(Kind::StillTooLarge, u"Prepared clip is still "_s + QString::number(bytes) + u" bytes."_s);
}

ReferenceVideoPreparer::PrepareError ReferenceVideoPreparer::PrepareError::noVideoTrack()
{
    return PrepareError(Kind::NoVideoTrack, u"This file has no video track."_s);
}

QString ReferenceVideoPreparer::preparedDirectory()
{
    return TempDirectory::ensure(TempFolder::Prepared);
}

std::optional<std::int64_t> ReferenceVideoPreparer::fileSize(const QString &path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        return std::nullopt;
    return static_cast<std::int64_t>(size);
}

TimeRange ReferenceVideoPreparer::tailRange(double durationSeconds, double targetSeconds, double assetDurationSeconds)
{
    const double keep = std::min(durationSeconds > 0 ? durationSeconds : 0.0, targetSeconds);
    const double start = std::max(durationSeconds - keep, 0.0);
    const double startOnGrid = static_cast<double>(std::llround(start * kTimescale)) / kTimescale;
    double keepOnGrid = static_cast<double>(std::llround(keep * kTimescale)) / kTimescale;
    if (startOnGrid + keepOnGrid > assetDurationSeconds)
        keepOnGrid = std::max(0.0, assetDurationSeconds - startOnGrid);
    return {startOnGrid, keepOnGrid};
}

void ReferenceVideoPreparer::run(ExportSession &session, double lower, double upper, const ProgressHandler &onProgress,
                                 const CancelToken &token)
{
    if (token.isCancelled())
        session.cancel(); // the session then completes as cancelled without starting

    // Resumed once, whichever thread the completion arrives on.
    std::mutex mutex;
    std::condition_variable resumedChanged;
    bool resumed = false;
    session.exportAsynchronously([&] {
        const std::lock_guard lock(mutex);
        if (!resumed) {
            resumed = true;
            resumedChanged.notify_all();
        }
    });

    std::jthread poller([&](std::stop_token stop) {
        std::mutex sleepMutex;
        std::condition_variable_any sleeper;
        while (!stop.stop_requested()) {
            const auto status = session.status();
            if (status != ExportSession::Status::Unknown && status != ExportSession::Status::Waiting
                && status != ExportSession::Status::Exporting)
                return;
            // The token's callbacks belong to the main thread; polling it here is thread-safe.
            if (token.isCancelled())
                session.cancel();
            onProgress(std::min(upper, lower + session.progress() * (upper - lower)));
            std::unique_lock lock(sleepMutex);
            sleeper.wait_for(lock, stop, kProgressPollInterval, [] { return false; });
        }
    });

    {
        std::unique_lock lock(mutex);
        resumedChanged.wait(lock, [&] { return resumed; });
    }
    // Joined before returning, so no stale sample can land after the caller's next report.
    poller.request_stop();
    poller.join();

    switch (session.status()) {
    case ExportSession::Status::Completed:
        return;
    case ExportSession::Status::Cancelled:
        throw Cancelled();
    default:
        throw PrepareError::exportFailed(session.errorDescription().value_or(u"Video export failed."_s));
    }
}

ReferenceVideoPreparer::PreparedMedia ReferenceVideoPreparer::prepareBlocking(const QString &url, std::int64_t maxBytes,
                                                                             double targetSeconds, double maxSeconds,
                                                                             const ProgressHandler &onProgress,
                                                                             const CancelToken &token)
{
    token.throwIfCancelled();
    const auto asset = media::MediaAsset::open(url); // a read error goes to the caller unchanged
    if (!asset.hasVideoTrack())
        throw PrepareError::noVideoTrack();
    const auto loaded = asset.durationSeconds();
    if (!loaded || !std::isfinite(*loaded) || *loaded <= 0)
        throw PrepareError::noVideoTrack();
    const double duration = *loaded;

    const std::int64_t size = fileSize(url).value_or(0);
    onProgress(0.04);
    if (duration <= targetSeconds + 0.05 && size <= maxBytes) {
        log::line("Lumvar: 源片已在限制内，直接使用 · %d bytes · %.2fs", {size, duration});
        onProgress(1.0);
        return {url, duration, size, false};
    }

    const TimeRange range = tailRange(duration, targetSeconds, duration);
    const QString folder = preparedDirectory();

    if (duration > targetSeconds + 0.05) {
        std::optional<QString> cutFailure;
        try {
            if (auto cut = tryPassthroughCut(url, range, folder, maxBytes, maxSeconds, onProgress, token)) {
                onProgress(1.0);
                return *cut;
            }
        } catch (const Cancelled &) {
            throw;
        } catch (const std::exception &error) {
            cutFailure = errorDescription(error);
        }
        if (cutFailure)
            log::line("Lumvar: passthrough 截尾失败 · %@", {*cutFailure});
    }

    PreparedMedia result = transcodeLadder(url, range, folder, maxBytes, onProgress, token);
    onProgress(1.0);
    return result;
}

QCoro::Task<ReferenceVideoPreparer::PreparedMedia> ReferenceVideoPreparer::prepare(QString url, std::int64_t maxBytes,
                                                                                   double targetSeconds, double maxSeconds,
                                                                                   QObject *progressContext,
                                                                                   ProgressHandler onProgress,
                                                                                   CancelToken token)
{
    // Values hop to the main thread in order; the application object outlives every caller, and
    // the context is checked there, so a view that went away simply stops hearing.
    const QPointer<QObject> context(progressContext);
    ProgressHandler toMainThread = [context, onProgress](double value) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [context, onProgress, value] {
                if (context && onProgress)
                    onProgress(value);
            },
            Qt::QueuedConnection);
    };
    // The caller's token and the application's quit both stop the run; on the quit the long-work
    // pool waits for it.
    QObject *const application = QCoreApplication::instance();
    const CancelToken stop;
    if (token.isCancelled())
        stop.cancel();
    const QMetaObject::Connection stopForCaller = token.onCancelled(application, [stop] { stop.cancel(); });
    const QMetaObject::Connection stopForQuit =
        LongWorkPool::quitting().onCancelled(application, [stop] { stop.cancel(); });

    // Long work has threads of its own: a run that a newer drop superseded goes on to its end,
    // and it must not keep that drop's validation and thumbnail waiting on the worker pool.
    // Named, not temporary: g++ 12 destroys temporaries living across a co_await twice.
    auto work = [url, maxBytes, targetSeconds, maxSeconds, toMainThread, stop] {
        return prepareBlocking(url, maxBytes, targetSeconds, maxSeconds, toMainThread, stop);
    };
    auto task = runInPool(LongWorkPool::instance(), std::move(work));
    std::optional<PreparedMedia> prepared;
    std::exception_ptr failure;
    try {
        PreparedMedia media = co_await std::move(task);
        prepared = media;
    } catch (...) {
        failure = std::current_exception();
    }
    QObject::disconnect(stopForCaller);
    QObject::disconnect(stopForQuit);
    if (failure)
        std::rethrow_exception(failure);
    PreparedMedia result = *prepared;
    co_return result;
}

} // namespace lumvar
