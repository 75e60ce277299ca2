#pragma once

#include "media/ExportPreset.h"
#include "media/ExportRequest.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumvar::media {

/// One export of a local movie: a stream copy or a transcode of a time range into a new file.
/// Configure it, then `exportAsynchronously`; the work runs on a thread of its own. `status()`
/// and `progress()` may be read from any thread while it runs. `cancel()` may be called from any
/// thread, also before the start, and ends the export as `Cancelled`. The completion handler runs
/// exactly once, on the export's thread (or on the caller's when the export never starts). A
/// failed or cancelled export removes what it had written. Destroying a running session cancels
/// it and waits for its thread.
class ExportSession
{
public:
    enum class Status { Unknown, Waiting, Exporting, Completed, Failed, Cancelled };

    ExportSession(QString sourcePath, ExportPreset preset);
    ~ExportSession();
    ExportSession(const ExportSession &) = delete;
    ExportSession &operator=(const ExportSession &) = delete;

    [[nodiscard]] ExportPreset preset() const { return m_preset; }
    [[nodiscard]] QString presetName() const { return exportPresetName(m_preset); }

    /// The file types this session can write for its source: every type whose container takes
    /// the copied tracks for a stream copy, both for a transcode (H.264 and AAC go anywhere).
    /// Opens the source; empty when it cannot be read.
    [[nodiscard]] std::vector<MovieFileType> supportedFileTypes() const;

    void setOutputPath(const QString &path) { m_request.outputPath = path; }
    void setFileType(MovieFileType type) { m_request.fileType = type; }
    void setTimeRange(TimeRange range) { m_request.timeRange = range; }
    void setOptimizeForNetworkUse(bool on) { m_request.optimizeForNetworkUse = on; }

    /// Starts the export. May be called once.
    void exportAsynchronously(std::function<void()> completion);

    void cancel();

    [[nodiscard]] Status status() const { return m_status.load(); }
    [[nodiscard]] double progress() const { return m_progress.load(); }
    /// The failure's description once `status()` is `Failed`.
    [[nodiscard]] std::optional<QString> errorDescription() const;

private:
    void runExport();
    void finish(Status status, std::optional<QString> error);

    QString m_sourcePath;
    ExportPreset m_preset = ExportPreset::Passthrough;
    ExportRequest m_request;

    std::atomic<Status> m_status{Status::Unknown};
    std::atomic<double> m_progress{0.0};
    std::atomic<bool> m_cancelRequested{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_completed{false};

    mutable std::mutex m_mutex; // guards m_error and m_completion
    std::optional<QString> m_error;
    std::function<void()> m_completion;
    std::thread m_thread;
};

} // namespace lumvar::media
