#include "media/ExportSession.h"

#include "async/Error.h"
#include "media/StreamCopier.h"
#include "media/Transcoder.h"

#include <QFile>

#include <algorithm>

namespace lumvar::media {

ExportSession::ExportSession(QString sourcePath, ExportPreset preset)
    : m_sourcePath(std::move(sourcePath))
    , m_preset(preset)
{
    m_request.sourcePath = m_sourcePath;
}

ExportSession::~ExportSession()
{
    cancel();
    if (m_thread.joinable()) {
        // A completion handler that drops the last reference runs on the export thread itself;
        // that thread touches nothing of ours after the handler returns.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

std::vector<MovieFileType> ExportSession::supportedFileTypes() const
{
    if (m_preset != ExportPreset::Passthrough)
        return {MovieFileType::Mpeg4, MovieFileType::QuickTime};
    return StreamCopier::supportedFileTypes(m_sourcePath);
}

void ExportSession::exportAsynchronously(std::function<void()> completion)
{
    if (m_started.exchange(true))
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_completion = std::move(completion);
    }
    if (m_cancelRequested.load()) {
        finish(Status::Cancelled, std::nullopt);
        return;
    }
    m_status.store(Status::Waiting);
    m_thread = std::thread([this] { runExport(); });
}

void ExportSession::cancel()
{
    m_cancelRequested.store(true);
}

std::optional<QString> ExportSession::errorDescription() const
{
    const std::lock_guard lock(m_mutex);
    return m_error;
}

void ExportSession::runExport()
{
    m_status.store(Status::Exporting);
    const ExportControl control{
        [this](double fraction) {
            // Progress only moves forward, whatever order a job reports its pieces in.
            const double value = std::clamp(fraction, 0.0, 1.0);
            double seen = m_progress.load();
            while (value > seen && !m_progress.compare_exchange_weak(seen, value)) {
            }
        },
        [this] {
            if (m_cancelRequested.load())
                throw Cancelled();
        },
    };
    Status outcome = Status::Completed;
    std::optional<QString> error;
    try {
        if (const auto settings = transcodeSettings(m_preset))
            Transcoder(m_request, *settings).run(control);
        else
            StreamCopier(m_request).run(control);
        m_progress.store(1.0);
    } catch (const Cancelled &) {
        outcome = Status::Cancelled;
    } catch (const Error &failure) {
        outcome = Status::Failed;
        error = failure.description();
    } catch (const std::exception &failure) {
        outcome = Status::Failed;
        error = QString::fromUtf8(failure.what());
    }
    // A half-written movie is of no use to anyone and must not look like a result.
    if (outcome != Status::Completed)
        QFile::remove(m_request.outputPath);
    finish(outcome, std::move(error));
}

void ExportSession::finish(Status status, std::optional<QString> error)
{
    std::function<void()> completion;
    {
        const std::lock_guard lock(m_mutex);
        m_error = std::move(error);
        if (!m_completed.exchange(true))
            completion = std::move(m_completion);
    }
    m_status.store(status);
    if (completion)
        completion();
}

} // namespace lumvar::media
