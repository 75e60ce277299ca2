#pragma once

#include "async/CancelToken.h"
#include "async/Error.h"
#include "media/ExportRequest.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace lumvar {

namespace media {
class ExportSession;
}

/// Brings a source clip within the service's upload limits: the clip as it is when short and
/// small enough, else its last seconds cut by stream copy, else those seconds transcoded down a
/// ladder of five presets until one fits. Stateless; files it writes go to "LumvarPrepared".
class ReferenceVideoPreparer
{
public:
    struct PreparedMedia
    {
        QString url;                    // the file to upload
        double durationSeconds = 0;     // its measured length
        std::int64_t fileSizeBytes = 0; // its size, 0 when unreadable
        bool didRewrite = false;        // true: a new file the owner deletes when done with it

        friend bool operator==(const PreparedMedia &, const PreparedMedia &) = default;
    };

    class PrepareError final : public Error
    {
    public:
        enum class Kind { ExportFailed, StillTooLarge, NoVideoTrack };

        static PrepareError exportFailed(const QString &text);
        static PrepareError stillTooLarge(std::int64_t bytes);
        static PrepareError noVideoTrack();

        [[nodiscard]] Kind kind() const { return m_kind; }

    private:
        PrepareError(Kind kind, QString description);
        Kind m_kind;
    };

    /// Called with values in 0...1, never after the final 1.0.
    using ProgressHandler = std::function<void(double)>;

    /// Prepares on the long-work pool, so the worker pool stays free for short jobs. Each
    /// progress value reaches `onProgress` on the main thread through a queued call, and not at
    /// all once `progressContext` is gone. Cancelling `token`, or the application quitting,
    /// stops a running export and ends with `Cancelled`. Call on the main thread. Throws `PrepareError`, `MediaError`
    /// (source unreadable), `TempDirectoryError` or `Cancelled`; never leaves a rejected,
    /// failed or abandoned output behind.
    static QCoro::Task<PreparedMedia> prepare(QString url, std::int64_t maxBytes, double targetSeconds,
                                              double maxSeconds, QObject *progressContext,
                                              ProgressHandler onProgress, CancelToken token = CancelToken());

    /// The same, blocking, for a worker thread; `onProgress` is called on the worker thread and
    /// on the progress poller's thread in turn.
    static PreparedMedia prepareBlocking(const QString &url, std::int64_t maxBytes, double targetSeconds,
                                         double maxSeconds, const ProgressHandler &onProgress,
                                         const CancelToken &token);

    /// "LumvarPrepared" in the private temporary root, made on demand. Throws `TempDirectoryError`.
    static QString preparedDirectory();

    /// The file's size in bytes; none when it is no readable regular file.
    static std::optional<std::int64_t> fileSize(const QString &path);

    /// The last `targetSeconds` of a clip lasting `durationSeconds`, on a 1/600 s grid, ending
    /// no later than `assetDurationSeconds`.
    static media::TimeRange tailRange(double durationSeconds, double targetSeconds, double assetDurationSeconds);

    /// Runs a configured, unstarted export to its end, reporting its progress mapped into
    /// [lower, upper] every 0.12 s. Returns only after the last report. Throws `Cancelled` or
    /// `PrepareError::exportFailed`.
    static void run(media::ExportSession &session, double lower, double upper, const ProgressHandler &onProgress,
                    const CancelToken &token);
};

} // namespace lumvar
