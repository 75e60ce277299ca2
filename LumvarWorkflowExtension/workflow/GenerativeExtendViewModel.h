#pragma once

#include "service/VideoTrackInfo.h"
#include "workflow/DroppedClip.h"
#include "workflow/ReferenceVideoPreparer.h"
#include "workflow/SourceClipValidator.h"
#include "workflow/TimelineSnapshot.h"
#include "workflow/ToolViewModel.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lumvar {

class TimelineContextProviding;

/// The state behind the Generative Extend panel: a clip dropped from the host is validated and
/// prepared off the main thread and applied with its thumbnail and track information, and a
/// generation extends it. A drop token lets only the newest drop change the panel: work begun for
/// an older drop changes nothing (a file it rewrote is still deleted). Main thread only.
class GenerativeExtendViewModel final : public ToolViewModel
{
    Q_OBJECT
    Q_PROPERTY(bool isDropTargetHighlighted READ isDropTargetHighlighted WRITE setDropTargetHighlighted NOTIFY
                   isDropTargetHighlightedChanged)
    Q_PROPERTY(std::optional<lumvar::DroppedClip> droppedClip READ droppedClip NOTIFY droppedClipChanged)
    Q_PROPERTY(std::optional<QImage> droppedClipThumbnail READ droppedClipThumbnail NOTIFY droppedClipThumbnailChanged)
    Q_PROPERTY(std::optional<lumvar::VideoTrackInfo> droppedClipMediaInfo READ droppedClipMediaInfo NOTIFY
                   droppedClipMediaInfoChanged)
    Q_PROPERTY(bool isPreparingClip READ isPreparingClip NOTIFY isPreparingClipChanged)
    Q_PROPERTY(double prepareProgress READ prepareProgress NOTIFY prepareProgressChanged)
    Q_PROPERTY(std::optional<QString> preparingClipName READ preparingClipName NOTIFY preparingClipNameChanged)
    Q_PROPERTY(QString hostSummary READ hostSummary NOTIFY hostSummaryChanged)
    Q_PROPERTY(bool isPromptResultTipVisible READ isPromptResultTipVisible NOTIFY isPromptResultTipVisibleChanged)

public:
    /// How a dropped clip is checked and brought within the upload limits. Both run off the main
    /// thread and resume on it; the real ones are the defaults.
    struct ClipIntake
    {
        using Validate = std::function<QCoro::Task<SourceClipValidator::Outcome>(DroppedClip clip)>;
        /// (file path, progress context, progress handler): the handler is called on the main
        /// thread while the context exists. Never cancelled by the view model.
        using Prepare = std::function<QCoro::Task<ReferenceVideoPreparer::PreparedMedia>(
            QString filePath, QObject *progressContext, ReferenceVideoPreparer::ProgressHandler onProgress)>;

        Validate validate;
        Prepare prepare;

        /// The clip validator and the reference-video preparer with this tool's limits.
        [[nodiscard]] static ClipIntake standard();
    };

    /// "Starting from the final frame of [Video1], extend the scene: " (ends in a space).
    [[nodiscard]] static QString defaultExtendPrompt();
    /// The catalog models this tool offers, in order.
    [[nodiscard]] static QStringList modelIDs();
    /// A prepared clip is at most this large...
    static constexpr std::int64_t preparedMaxBytes = 52'428'800;
    /// ...aims at this length, and is never longer than this.
    static constexpr double preparedTargetSeconds = 5.0;
    static constexpr double preparedMaxSeconds = 15.0;

    /// Follows `timelineProvider` (may be null) for the status line and starts loading the
    /// catalog from the event loop.
    explicit GenerativeExtendViewModel(std::shared_ptr<TimelineContextProviding> timelineProvider,
                                       Services services = Services::shared(), ClipIntake intake = ClipIntake::standard(),
                                       QObject *parent = nullptr);
    ~GenerativeExtendViewModel() override;

    // GenerationPreviewing
    [[nodiscard]] bool showsPromptResultTip() const override { return m_isPromptResultTipVisible && hasResult(); }
    [[nodiscard]] QString idleHint() const override;
    [[nodiscard]] bool showsSourceLock() const override { return true; }
    void dismissPromptResultTip() override;

    [[nodiscard]] GenerateValidation validation(std::optional<std::int64_t> credits) const override;
    void reset() override;

    /// The drop zone's callback: takes the clip whatever the panel is doing; the loaded clip
    /// stays until the new one is applied.
    void handleDrop(const DroppedClip &clip);
    /// The clip row's remove button: the clip goes, a running generation no longer reaches the
    /// panel.
    void clearSourceClip();

    /// A drag hovers over the drop zone; written by the drop zone's hover callback.
    [[nodiscard]] bool isDropTargetHighlighted() const { return m_isDropTargetHighlighted; }
    void setDropTargetHighlighted(bool highlighted);
    /// The applied clip: the dropped clip's name with the prepared file's duration and URL.
    [[nodiscard]] const std::optional<DroppedClip> &droppedClip() const { return m_droppedClip; }
    [[nodiscard]] const std::optional<QImage> &droppedClipThumbnail() const { return m_droppedClipThumbnail; }
    [[nodiscard]] const std::optional<VideoTrackInfo> &droppedClipMediaInfo() const { return m_droppedClipMediaInfo; }
    /// A drop is being validated or prepared.
    [[nodiscard]] bool isPreparingClip() const { return m_isPreparingClip; }
    /// Preparation progress of the current drop, 0...1.
    [[nodiscard]] double prepareProgress() const { return m_prepareProgress; }
    [[nodiscard]] const std::optional<QString> &preparingClipName() const { return m_preparingClipName; }
    /// The timeline status line: "<sequence> · HH:MM:SS", frozen while the panel is not idle.
    [[nodiscard]] QString hostSummary() const { return m_hostSummary; }
    /// The stored choice; the tip is drawn only over a result (`showsPromptResultTip`).
    [[nodiscard]] bool isPromptResultTipVisible() const { return m_isPromptResultTipVisible; }

    /// "HH:MM:SS" of a playhead, hours not wrapped; "00:00:00" for negative or non-finite input.
    [[nodiscard]] static QString playheadTimecode(double seconds);

Q_SIGNALS:
    void isDropTargetHighlightedChanged();
    void droppedClipChanged();
    void droppedClipThumbnailChanged();
    void droppedClipMediaInfoChanged();
    void isPreparingClipChanged();
    void prepareProgressChanged();
    void preparingClipNameChanged();
    void hostSummaryChanged();
    void isPromptResultTipVisibleChanged();

protected:
    [[nodiscard]] QString dragExportBaseName() const override;
    [[nodiscard]] std::optional<QUrl> sourceMediaURL() const override;
    [[nodiscard]] std::int64_t sourceClipSizeBytes() const override { return m_sourceClipSizeBytes; }
    [[nodiscard]] double sourceClipDurationSeconds() const override { return m_sourceClipDurationSeconds; }
    void onStateChanged(const GenerationState &previous) override;

private:
    static QCoro::Task<void> validateAndPrepare(QPointer<GenerativeExtendViewModel> self, ClipIntake intake,
                                                DroppedClip clip, QUuid dropToken, CancelToken waitToken);
    static QCoro::Task<void> loadClipDetails(QPointer<GenerativeExtendViewModel> self, QString filePath,
                                             DroppedClip clip);
    void applySnapshot(const TimelineSnapshot &snapshot);
    void applyPreparedClip(const DroppedClip &dropped, const ReferenceVideoPreparer::PreparedMedia &prepared,
                           const QUuid &dropToken);
    void finishPreparing(const QUuid &dropToken);
    void cancelPrepareTask();
    void removePreparedFile(const std::optional<QString> &filePath);
    void setDroppedClip(std::optional<DroppedClip> clip);
    void setDroppedClipThumbnail(std::optional<QImage> image);
    void setDroppedClipMediaInfo(std::optional<VideoTrackInfo> info);
    void setPreparingClip(bool preparing);
    void setPrepareProgress(double progress);
    void setPreparingClipName(std::optional<QString> name);
    void setHostSummary(const QString &summary);
    void setPromptResultTipVisible(bool visible);
    void clearClipFields();

    std::shared_ptr<TimelineContextProviding> m_timelineProvider;
    ClipIntake m_intake;

    bool m_isDropTargetHighlighted = false;
    std::optional<DroppedClip> m_droppedClip;
    std::optional<QImage> m_droppedClipThumbnail;
    std::optional<VideoTrackInfo> m_droppedClipMediaInfo;
    bool m_isPreparingClip = false;
    double m_prepareProgress = 0;
    std::optional<QString> m_preparingClipName;
    QString m_hostSummary;
    bool m_isPromptResultTipVisible = true;

    QUuid m_dropValidationID = QUuid::createUuid();
    /// Cancels the wait of the current drop (not its preparation).
    std::optional<CancelToken> m_prepareTask;
    /// A prepared file this view model wrote and deletes when it is replaced, removed or reset.
    std::optional<QString> m_preparedMediaPath;
    std::int64_t m_sourceClipSizeBytes = 0;
    double m_sourceClipDurationSeconds = 0;
};

} // namespace lumvar
