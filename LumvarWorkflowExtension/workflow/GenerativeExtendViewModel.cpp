#include "workflow/GenerativeExtendViewModel.h"

#include "async/Error.h"
#include "async/Spawn.h"
#include "async/WorkerPool.h"
#include "log/Log.h"
#include "service/AnalyticsClient.h"
#include "service/MediaProbe.h"
#include "workflow/AppAlert.h"
#include "workflow/AppAlertPresenter.h"
#include "workflow/AssignIfChanged.h"
#include "workflow/TimelineContextProviding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>
#include <utility>

namespace lumvar {

namespace {

constexpr double thumbnailSeconds = 0.1;

} // namespace

QString GenerativeExtendViewModel::defaultExtendPrompt()
{
    return QStringLiteral("Starting from the final frame of [Video1], extend the scene: ");
}

QStringList GenerativeExtendViewModel::modelIDs()
{
    return {QStringLiteral("bytedance/seedance-2.0"), QStringLiteral("wan-video/wan-2.7-r2v")};
}

GenerativeExtendViewModel::ClipIntake GenerativeExtendViewModel::ClipIntake::standard()
{
    return ClipIntake{
        [](DroppedClip clip) { return SourceClipValidator::validate(std::move(clip)); },
        [](QString filePath, QObject *progressContext, ReferenceVideoPreparer::ProgressHandler onProgress) {
            return ReferenceVideoPreparer::prepare(std::move(filePath), preparedMaxBytes, preparedTargetSeconds,
                                                   preparedMaxSeconds, progressContext, std::move(onProgress));
        },
    };
}

GenerativeExtendViewModel::GenerativeExtendViewModel(std::shared_ptr<TimelineContextProviding> timelineProvider,
                                                     Services services, ClipIntake intake, QObject *parent)
    : ToolViewModel(Profile{modelIDs(), OutputResolution::p480, 0.06, true, defaultExtendPrompt(),
                            QStringLiteral("Extension ready"), "Lumvar: 生成完成 · %@", "Lumvar: 生成失败 · %@"},
                    std::move(services), parent)
    , m_timelineProvider(std::move(timelineProvider))
    , m_intake(std::move(intake))
    , m_hostSummary(QStringLiteral("Waiting for Final Cut Pro timeline"))
{
    m_isPromptResultTipVisible = !preferences().value(Preferences::promptResultTipDismissed);
    connect(this, &GenerativeExtendViewModel::isPreparingClipChanged, this, &ToolViewModel::validationInputsChanged);
    connect(this, &GenerativeExtendViewModel::droppedClipChanged, this, &ToolViewModel::validationInputsChanged);
    if (m_timelineProvider) {
        m_timelineProvider->start([self = QPointer<GenerativeExtendViewModel>(this)](const TimelineSnapshot &snapshot) {
            if (self)
                self->applySnapshot(snapshot);
        });
    }
}

GenerativeExtendViewModel::~GenerativeExtendViewModel() = default;

QString GenerativeExtendViewModel::idleHint() const
{
    return QStringLiteral("Drop a clip from your library, set a extension duration, then generate.");
}

// MARK: - Timeline status line

void GenerativeExtendViewModel::applySnapshot(const TimelineSnapshot &snapshot)
{
    services().analytics->setFinalCutVersion(snapshot.hostVersion);
    if (state().isIdle())
        setHostSummary(snapshot.sequenceName + QStringLiteral(" · ") + playheadTimecode(snapshot.playheadSeconds));
}

QString GenerativeExtendViewModel::playheadTimecode(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("00:00:00");
    // Beyond the range of a 64-bit count the clock stops at its largest value.
    constexpr double limit = 9.2e18;
    const std::int64_t whole =
        seconds >= limit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(std::floor(seconds));
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = whole / 60 - hours * 60;
    const std::int64_t rest = whole % 60;
    const auto twoDigits = [](std::int64_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(rest);
}

// MARK: - Clip intake

void GenerativeExtendViewModel::handleDrop(const DroppedClip &clip)
{
    const QUuid dropToken = QUuid::createUuid();
    m_dropValidationID = dropToken;
    cancelPrepareTask();
    setPreparingClip(true);
    setPrepareProgress(0);
    setPreparingClipName(clip.name);

    const CancelToken waitToken;
    m_prepareTask = waitToken;
    spawn(
        this,
        [self = QPointer<GenerativeExtendViewModel>(this), intake = m_intake, clip, dropToken, waitToken] {
            return validateAndPrepare(self, intake, clip, dropToken, waitToken);
        },
        "clip intake");
}

QCoro::Task<void> GenerativeExtendViewModel::validateAndPrepare(QPointer<GenerativeExtendViewModel> self,
                                                                ClipIntake intake, DroppedClip clip, QUuid dropToken,
                                                                CancelToken waitToken)
{
    const auto isCurrent = [&] { return self && !waitToken.isCancelled() && self->m_dropValidationID == dropToken; };

    auto validation = intake.validate(clip);
    const SourceClipValidator::Outcome outcome = co_await std::move(validation);
    if (!isCurrent())
        co_return;
    if (const auto *rejected = std::get_if<SourceClipValidator::Rejected>(&outcome)) {
        self->finishPreparing(dropToken);
        log::line("Lumvar: 拖入片段未通过校验 · %@", {rejected->alert.title});
        AppAlertPresenter::shared().setCurrent(rejected->alert);
        co_return;
    }

    // The validator accepts only clips with a local media file. The preparation is never
    // cancelled from here: a newer drop only makes its result stale.
    const QString filePath = clip.mediaURL ? clip.mediaURL->toLocalFile() : QString();
    ReferenceVideoPreparer::ProgressHandler onProgress = [self, dropToken](double value) {
        if (self && self->m_dropValidationID == dropToken)
            self->setPrepareProgress(value);
    };
    std::optional<ReferenceVideoPreparer::PreparedMedia> prepared;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        auto preparation = intake.prepare(filePath, self.data(), std::move(onProgress));
        const ReferenceVideoPreparer::PreparedMedia media = co_await std::move(preparation);
        prepared = media;
    } catch (const Cancelled &) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }

    if (prepared) {
        if (isCurrent()) {
            self->applyPreparedClip(clip, *prepared, dropToken);
        } else if (prepared->didRewrite) {
            QFile::remove(prepared->url); // nobody will ever use this copy
        }
        co_return;
    }
    if (self)
        self->finishPreparing(dropToken);
    if (cancelled)
        co_return;
    log::line("Lumvar: 源片准备失败 · %@", {errorDescription(failure)});
    if (self && self->m_dropValidationID == dropToken)
        AppAlertPresenter::shared().setCurrent(AppAlert::clipPrepareFailed());
}

void GenerativeExtendViewModel::applyPreparedClip(const DroppedClip &dropped,
                                                  const ReferenceVideoPreparer::PreparedMedia &prepared,
                                                  const QUuid &dropToken)
{
    // Dropping the very file we prepared earlier (e.g. from a file manager) must not delete it
    // under the clip that now points at it.
    const bool sameFile = m_preparedMediaPath && *m_preparedMediaPath == prepared.url;
    if (!sameFile)
        removePreparedFile(m_preparedMediaPath);
    // A file preparation did not write belongs to the host and is never deleted.
    m_preparedMediaPath = prepared.didRewrite || sameFile ? std::optional<QString>(prepared.url) : std::nullopt;

    const DroppedClip applied{dropped.name, prepared.durationSeconds, QUrl::fromLocalFile(prepared.url)};
    setDroppedClip(applied);
    setDroppedClipThumbnail(std::nullopt);
    setDroppedClipMediaInfo(std::nullopt);
    setGeneratedMediaURL(std::nullopt);
    m_sourceClipSizeBytes = prepared.fileSizeBytes;
    m_sourceClipDurationSeconds = prepared.durationSeconds;
    if (!state().isIdle()) {
        renewGenerationToken();
        setState(GenerationState::idle());
    }
    spawn(
        this,
        [self = QPointer<GenerativeExtendViewModel>(this), filePath = prepared.url, applied] {
            return loadClipDetails(self, filePath, applied);
        },
        "clip details");
    finishPreparing(dropToken);
    services().analytics->track(AnalyticsEvent::sourceClipAdded());
    log::line("Lumvar: 已加载源片 %@ · %d bytes · %.2fs · rewritten=%@",
              {dropped.name, prepared.fileSizeBytes, prepared.durationSeconds,
               prepared.didRewrite ? QStringLiteral("是") : QStringLiteral("否")});
}

QCoro::Task<void> GenerativeExtendViewModel::loadClipDetails(QPointer<GenerativeExtendViewModel> self, QString filePath,
                                                             DroppedClip clip)
{
    auto work = [filePath] {
        return std::make_pair(makeThumbnail(filePath, thumbnailSeconds), VideoTrackInfo::loadBlocking(filePath));
    };
    auto task = runInWorker(std::move(work));
    auto details = co_await std::move(task);
    if (!self || self->m_droppedClip != clip)
        co_return;
    self->setDroppedClipThumbnail(std::move(details.first));
    self->setDroppedClipMediaInfo(std::move(details.second));
}

void GenerativeExtendViewModel::finishPreparing(const QUuid &dropToken)
{
    if (m_dropValidationID != dropToken)
        return;
    setPreparingClip(false);
    setPrepareProgress(0);
    setPreparingClipName(std::nullopt);
    m_prepareTask.reset();
}

void GenerativeExtendViewModel::cancelPrepareTask()
{
    if (m_prepareTask)
        m_prepareTask->cancel();
    m_prepareTask.reset();
}

void GenerativeExtendViewModel::removePreparedFile(const std::optional<QString> &filePath)
{
    if (!filePath || !filePath->contains(QStringLiteral("/LumvarPrepared/")))
        return;
    // Only a file directly in our own preparation folder, whatever the path says.
    try {
        const QString folder = QFileInfo(ReferenceVideoPreparer::preparedDirectory()).canonicalFilePath();
        if (QFileInfo(*filePath).canonicalPath() != folder)
            return;
    } catch (const std::exception &) {
        return;
    }
    QFile::remove(*filePath);
}

void GenerativeExtendViewModel::clearClipFields()
{
    setDroppedClip(std::nullopt);
    setDroppedClipThumbnail(std::nullopt);
    setDroppedClipMediaInfo(std::nullopt);
    setGeneratedMediaURL(std::nullopt);
}

void GenerativeExtendViewModel::clearSourceClip()
{
    m_dropValidationID = QUuid::createUuid();
    cancelPrepareTask();
    renewGenerationToken();
    setPreparingClip(false);
    setPrepareProgress(0);
    setPreparingClipName(std::nullopt);
    removePreparedFile(m_preparedMediaPath);
    m_preparedMediaPath.reset();
    clearClipFields();
    m_sourceClipSizeBytes = 0;
    m_sourceClipDurationSeconds = 0;
    clearGenerationStart();
    setState(GenerationState::idle());
}

// MARK: - Gate, reset and the tip

GenerateValidation GenerativeExtendViewModel::validation(std::optional<std::int64_t> credits) const
{
    if (m_isPreparingClip)
        return GenerateValidation::blocked(GenerateBlock::hint(QStringLiteral("Preparing source clip…")));
    if (!m_droppedClip)
        return GenerateValidation::blocked(
            GenerateBlock::hint(QStringLiteral("Drag a clip from Final Cut Pro to start generating.")));
    return commonVerdict(credits);
}

void GenerativeExtendViewModel::reset()
{
    m_dropValidationID = QUuid::createUuid();
    cancelPrepareTask();
    renewGenerationToken();
    setPreparingClip(false);
    setPrepareProgress(0);
    setPreparingClipName(std::nullopt);
    removePreparedFile(m_preparedMediaPath);
    m_preparedMediaPath.reset();
    applyFirstModelDefaults();
    setPrompt(defaultExtendPrompt());
    setToastVisible(false);
    clearClipFields();
    m_sourceClipSizeBytes = 0;
    m_sourceClipDurationSeconds = 0;
    clearGenerationStart();
    setState(GenerationState::idle());
}

void GenerativeExtendViewModel::dismissPromptResultTip()
{
    setPromptResultTipVisible(false);
    preferences().setValue(Preferences::promptResultTipDismissed, true);
}

QString GenerativeExtendViewModel::dragExportBaseName() const
{
    QString name = m_droppedClip ? m_droppedClip->name : QStringLiteral("Clip");
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0 && dot > name.lastIndexOf(u'/'))
        name.truncate(dot);
    return name + QStringLiteral(" Extended");
}

std::optional<QUrl> GenerativeExtendViewModel::sourceMediaURL() const
{
    return m_droppedClip ? m_droppedClip->mediaURL : std::nullopt;
}

void GenerativeExtendViewModel::onStateChanged(const GenerationState &previous)
{
    if (m_isPromptResultTipVisible && hasResultOf(previous) != hasResult())
        Q_EMIT showsPromptResultTipChanged();
}

// MARK: - Setters

void GenerativeExtendViewModel::setDropTargetHighlighted(bool highlighted)
{
    if (assignIfChanged(m_isDropTargetHighlighted, highlighted))
        Q_EMIT isDropTargetHighlightedChanged();
}

void GenerativeExtendViewModel::setDroppedClip(std::optional<DroppedClip> clip)
{
    if (assignIfChanged(m_droppedClip, std::move(clip)))
        Q_EMIT droppedClipChanged();
}

void GenerativeExtendViewModel::setDroppedClipThumbnail(std::optional<QImage> image)
{
    if (assignIfChanged(m_droppedClipThumbnail, std::move(image)))
        Q_EMIT droppedClipThumbnailChanged();
}

void GenerativeExtendViewModel::setDroppedClipMediaInfo(std::optional<VideoTrackInfo> info)
{
    if (assignIfChanged(m_droppedClipMediaInfo, std::move(info)))
        Q_EMIT droppedClipMediaInfoChanged();
}

void GenerativeExtendViewModel::setPreparingClip(bool preparing)
{
    if (assignIfChanged(m_isPreparingClip, preparing))
        Q_EMIT isPreparingClipChanged();
}

void GenerativeExtendViewModel::setPrepareProgress(double progress)
{
    if (assignIfChanged(m_prepareProgress, progress))
        Q_EMIT prepareProgressChanged();
}

void GenerativeExtendViewModel::setPreparingClipName(std::optional<QString> name)
{
    if (assignIfChanged(m_preparingClipName, std::move(name)))
        Q_EMIT preparingClipNameChanged();
}

void GenerativeExtendViewModel::setHostSummary(const QString &summary)
{
    if (assignIfChanged(m_hostSummary, summary))
        Q_EMIT hostSummaryChanged();
}

void GenerativeExtendViewModel::setPromptResultTipVisible(bool visible)
{
    if (visible == m_isPromptResultTipVisible)
        return;
    m_isPromptResultTipVisible = visible;
    Q_EMIT isPromptResultTipVisibleChanged();
    if (hasResult())
        Q_EMIT showsPromptResultTipChanged();
}

} // namespace lumvar
