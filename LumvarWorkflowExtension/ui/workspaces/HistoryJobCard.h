#pragma once

#include "service/HistoryJob.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace lumvar {

class ElidedLabel;
class HistoryPreviewFrame;
class JobHistoryManager;
class LineLimitedLabel;
class VideoPreview;

/// One job of the History: its preview area (running, result on its way, draggable result, or
/// failure), its prompt and a line of model, shape and resolution. Updated in place as the job
/// changes; the preview is rebuilt only when what it shows changes, so a poll never restarts a
/// playing result.
class HistoryJobCard final : public QWidget
{
    Q_OBJECT

public:
    enum class Look {
        generating,
        /// The result streamed from the service while its file is downloaded.
        remotePreview,
        /// The downloaded result, which can be dragged out.
        localPreview,
        failed,
    };

    HistoryJobCard(const HistoryJob &job, JobHistoryManager &manager, QWidget *parent = nullptr);

    void setJob(const HistoryJob &job);
    [[nodiscard]] const HistoryJob &job() const { return m_job; }
    [[nodiscard]] Look look() const { return m_look.value_or(Look::failed); }
    /// The preview playing now; null unless a result is shown.
    [[nodiscard]] VideoPreview *videoPreview() const;
    [[nodiscard]] QString promptText() const;
    [[nodiscard]] QString metaText() const;
    /// The prompt line's tooltip: the prompt as received, escaped.
    [[nodiscard]] QString promptToolTip() const;
    /// The text under the warning symbol of a failed job.
    [[nodiscard]] QString failureText() const;

    [[nodiscard]] static Look lookFor(const HistoryJob &job);
    /// The model name, the aspect-ratio label and the resolution that are known, joined by " · ".
    [[nodiscard]] static QString metaLine(const HistoryJob &job);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showLook(Look look);
    [[nodiscard]] QWidget *makeGenerating();
    [[nodiscard]] QWidget *makeRemotePreview(const QUrl &url);
    [[nodiscard]] QWidget *makeLocalPreview(const QUrl &url);
    [[nodiscard]] QWidget *makeFailed();
    [[nodiscard]] VideoPreview *makeVideo(const QUrl &url, QWidget *parent);

    HistoryJob m_job;
    QPointer<JobHistoryManager> m_manager;
    std::optional<Look> m_look;
    /// What the preview shows: the file or address it plays.
    std::optional<QUrl> m_shownURL;
    /// A result that turned out not to play: shown as failed until the job names another.
    std::optional<QUrl> m_unplayableURL;
    HistoryPreviewFrame *m_frame = nullptr;
    QPointer<VideoPreview> m_video;
    QPointer<LineLimitedLabel> m_failure;
    ElidedLabel *m_prompt = nullptr;
    ElidedLabel *m_meta = nullptr;
};

} // namespace lumvar
