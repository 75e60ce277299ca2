#include "workflow/ToolViewModel.h"

#include "async/Clock.h"
#include "async/Error.h"
#include "async/Spawn.h"
#include "files/TempDirectory.h"
#include "files/UserFileCopy.h"
#include "log/Log.h"
#include "service/AnalyticsClient.h"
#include "service/GenerationError.h"
#include "service/GenerationManager.h"
#include "service/JobHistoryManager.h"
#include "service/ModelCatalogManager.h"
#include "service/UserManager.h"
#include "service/VideoGenerationRequest.h"
#include "workflow/AssignIfChanged.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace lumvar {

using namespace std::chrono_literals;

namespace {

constexpr auto toastDuration = 2s;
constexpr double acceptedProgress = 0.02;
constexpr double uploadedProgress = 0.38;

void assertMainThread()
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

/// What a run captured at Generate: later edits of the panel do not reach it.
struct ToolViewModel::Run
{
    VideoModel model;
    double duration = 0;
    OutputResolution resolution = OutputResolution::p480;
    QString prompt;
    std::optional<QUrl> sourceMediaURL;
    QUuid token;
    AnalyticsEvent::GenerationContext context;
};

ToolViewModel::Services ToolViewModel::Services::shared()
{
    return Services{&GenerationManager::shared(), &ModelCatalogManager::shared(), &JobHistoryManager::shared(),
                    &AnalyticsClient::shared(),   &Clock::steady(),               Preferences()};
}

ToolViewModel::ToolViewModel(Profile profile, Services services, QObject *parent)
    : GenerationPreviewing(parent)
    , m_profile(std::move(profile))
    , m_services(std::move(services))
    , m_resolution(m_profile.fallbackResolution)
    , m_prompt(m_profile.blankPromptReplacement)
    , m_toastMessage(m_profile.successToast)
{
    assertMainThread();
    m_isPreviewMuted = m_services.preferences.value(Preferences::previewPlaybackMuted);
    connect(this, &GenerationPreviewing::stateChanged, this, &ToolViewModel::validationInputsChanged);
    for (auto signal : {&ToolViewModel::modelsChanged, &ToolViewModel::selectedModelIDChanged,
                        &ToolViewModel::durationChanged, &ToolViewModel::resolutionChanged, &ToolViewModel::promptChanged})
        connect(this, signal, this, &ToolViewModel::validationInputsChanged);
    spawn(this, [this] { return loadCatalog(); }, "catalog load");
}

ToolViewModel::~ToolViewModel() = default;

// MARK: - Catalog and model choice

QCoro::Task<void> ToolViewModel::loadCatalog()
{
    const QPointer<ToolViewModel> self(this);
    ModelCatalogManager &catalog = *m_services.catalog;
    setCatalogLoading(catalog.models().empty());
    auto load = catalog.loadIfNeeded();
    co_await std::move(load);
    if (!self)
        co_return;
    setCatalogLoading(false);
    applyModels(catalog.configuredModels(m_profile.modelIDs));
}

void ToolViewModel::applyModels(std::vector<VideoModel> models)
{
    setModels(std::move(models));
    if (m_models.empty()) {
        setSelectedModelID(std::nullopt);
        return;
    }
    if (const std::optional<VideoModel> selected = selectedModel()) {
        applyModelDefaults(*selected);
        return;
    }
    const VideoModel first = m_models.front();
    setSelectedModelID(first.id);
    applyModelDefaults(first);
}

void ToolViewModel::selectModel(const QString &modelID)
{
    if (m_selectedModelID == modelID)
        return;
    const auto entry =
        std::find_if(m_models.begin(), m_models.end(), [&](const VideoModel &model) { return model.id == modelID; });
    if (entry == m_models.end())
        return;
    const VideoModel model = *entry;
    setSelectedModelID(modelID);
    applyModelDefaults(model);
}

std::optional<VideoModel> ToolViewModel::selectedModel() const
{
    if (!m_selectedModelID)
        return std::nullopt;
    const auto entry = std::find_if(m_models.begin(), m_models.end(),
                                    [&](const VideoModel &model) { return model.id == *m_selectedModelID; });
    if (entry == m_models.end())
        return std::nullopt;
    return *entry;
}

void ToolViewModel::applyModelDefaults(const VideoModel &model)
{
    setDuration(model.capabilities.duration.snapped(m_duration));
    setResolution(model.resolvedResolution(m_resolution));
}

void ToolViewModel::applyFirstModelDefaults()
{
    if (m_models.empty()) {
        setSelectedModelID(std::nullopt);
        setDuration(4.0);
        setResolution(m_profile.fallbackResolution);
        return;
    }
    const VideoModel first = m_models.front();
    setSelectedModelID(first.id);
    setDuration(static_cast<double>(first.capabilities.duration.min));
    const std::vector<OutputResolution> offered = first.supportedResolutions();
    setResolution(offered.empty() ? m_profile.fallbackResolution : offered.front());
}

std::int64_t ToolViewModel::requestSeconds(const VideoModel &model, double duration)
{
    return model.capabilities.duration.snappedWholeSeconds(duration);
}

std::optional<std::int64_t> ToolViewModel::estimatedCost() const
{
    const std::optional<VideoModel> model = selectedModel();
    if (!model)
        return std::nullopt;
    return model->creditCost(requestSeconds(*model, m_duration), rawValue(model->resolvedResolution(m_resolution)));
}

std::optional<QString> ToolViewModel::etaLabel() const
{
    const std::optional<VideoModel> model = selectedModel();
    if (!model)
        return std::nullopt;
    return model->usualTimeLabel(m_resolution);
}

GenerateValidation ToolViewModel::commonVerdict(std::optional<std::int64_t> credits) const
{
    if (m_state.isGenerating())
        return GenerateValidation::blocked(
            GenerateBlock::hint(QStringLiteral("A generation is in progress. Reset to start another.")));
    const std::optional<std::int64_t> cost = estimatedCost();
    if (!cost)
        return GenerateValidation::blocked(GenerateBlock::hint(QStringLiteral("Waiting for models to load.")));
    if (credits && *credits < *cost)
        return GenerateValidation::blocked(
            GenerateBlock::warning(QStringLiteral("Not enough credits. Click your account icon to buy more.")));
    return GenerateValidation::ready(*cost, etaLabel());
}

// MARK: - Generation

QString ToolViewModel::trimmedPrompt(const QString &text)
{
    // Qt's white space is Unicode's: the space separators, tabs, line breaks and U+0085.
    return text.trimmed();
}

std::int64_t ToolViewModel::perceivedLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::int64_t count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

AnalyticsEvent::GenerationContext ToolViewModel::makeGenerationContext(const QString &prompt) const
{
    const std::optional<VideoModel> model = selectedModel();
    return AnalyticsEvent::GenerationContext{
        sourceClipSizeBytes(),
        sourceClipDurationSeconds(),
        perceivedLength(prompt),
        model ? requestSeconds(*model, m_duration) : 0,
        rawValue(m_resolution),
    };
}

void ToolViewModel::generate()
{
    assertMainThread();
    const GenerateValidation verdict = validation(m_services.generationManager->userManager().credits());
    const std::optional<VideoModel> model = selectedModel();
    if (!verdict.isReady() || !model)
        return;

    releaseFocus();
    setGeneratedMediaURL(std::nullopt);
    renewGenerationToken();
    Run run{*model, m_duration, m_resolution, m_prompt, sourceMediaURL(), m_generationID, makeGenerationContext(m_prompt)};
    m_generationStartedAt = m_services.clock->now();
    m_services.analytics->track(AnalyticsEvent::generationStarted(run.context));
    setState(GenerationState::generating(acceptedProgress));

    // Started from the application, not this object: a run goes on to its end (its result still
    // enters the history) even if the panel's view model is gone by then.
    spawn(
        QCoreApplication::instance(),
        [self = QPointer<ToolViewModel>(this), services = m_services, profile = m_profile, run = std::move(run)] {
            return runGeneration(self, services, profile, run);
        },
        "generation");
}

QCoro::Task<void> ToolViewModel::runGeneration(QPointer<ToolViewModel> self, Services services, Profile profile, Run run)
{
    GenerationManager &manager = *services.generationManager;
    JobHistoryManager &history = *services.history;
    const QUuid token = run.token;
    GenerationManager::ProgressHandler setProgress = [self, token](double value) {
        if (self)
            self->setProgress(token, value);
    };

    std::optional<GeneratedExtend> result;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        if (!manager.userManager().currentUser())
            throw GenerationError::notLoggedIn();
        if (profile.usesSourceClip && !run.model.capabilities.referenceVideos)
            throw GenerationError::jobFailed(QStringLiteral("This model cannot extend from a source clip."));
        setProgress(profile.checksPassedProgress);

        VideoGenerationRequest request;
        request.modelId = run.model.id;
        request.input.prompt = trimmedPrompt(run.prompt);
        if (request.input.prompt.isEmpty())
            request.input.prompt = profile.blankPromptReplacement;
        request.output.duration = requestSeconds(run.model, run.duration);
        request.output.resolution = rawValue(run.model.resolvedResolution(run.resolution));

        if (profile.usesSourceClip) {
            const QString filePath = run.sourceMediaURL ? run.sourceMediaURL->toLocalFile() : QString();
            GenerationManager::ProgressHandler onUploadProgress = [self, setProgress](double fraction) {
                GenerationManager::reportUploadProgress(self.data(), setProgress, fraction);
            };
            auto upload = manager.uploadSourceClip(filePath, std::move(onUploadProgress));
            const QString objectKey = co_await std::move(upload);
            log::line("Lumvar: 源片已上传 · %@", {objectKey});
            setProgress(uploadedProgress);
            request.input.referenceVideos = std::vector<QString>{objectKey};
        }

        GenerationManager::JobCreatedHandler onJobCreated = [&history](const QString &) {
            spawn(&history, [&history] { return history.refresh(); }, "history refresh");
        };
        auto generation = manager.generate(request, std::move(onJobCreated), setProgress);
        GeneratedExtend generated = co_await std::move(generation);
        result = generated;
    } catch (const Cancelled &) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }

    if (result) {
        // The result belongs to the account whether or not the panel still waits for it.
        const QUrl fileURL = QUrl::fromLocalFile(result->localPath);
        history.setLocalFile(result->jobID, fileURL);
        auto refresh = history.refresh();
        co_await std::move(refresh);
        if (!self || !self->isCurrent(token))
            co_return;
        self->setGeneratedMediaURL(fileURL);
        self->setState(GenerationState::result());
        services.analytics->track(AnalyticsEvent::generationSucceeded(run.context, self->elapsedSeconds()));
        self->showToast(profile.successToast);
        log::line(profile.successLogFormat, {result->localPath});
        co_return;
    }

    // A job may exist although the run failed: list it before the failure is shown.
    auto refresh = history.refresh();
    co_await std::move(refresh);
    if (!self || !self->isCurrent(token))
        co_return;
    if (cancelled) {
        self->setState(GenerationState::idle());
        co_return;
    }
    const QString description = errorDescription(failure);
    self->setState(GenerationState::failed(description));
    services.analytics->track(AnalyticsEvent::generationFailed(run.context, self->elapsedSeconds(),
                                                               GenerationError::analyticsCodeOf(failure)));
    log::line(profile.failureLogFormat, {description});
}

void ToolViewModel::setProgress(const QUuid &token, double value)
{
    if (isCurrent(token))
        setState(GenerationState::generating(value));
}

double ToolViewModel::elapsedSeconds() const
{
    if (!m_generationStartedAt)
        return 0;
    return std::chrono::duration<double>(m_services.clock->now() - *m_generationStartedAt).count();
}

void ToolViewModel::releaseFocus()
{
    // The prompt field commits on every keystroke, so dropping the focus loses nothing.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
}

// MARK: - Toast, drag-out and preferences

void ToolViewModel::showToast(const QString &message)
{
    setToastMessage(message);
    setToastVisible(true);
    spawn(
        this,
        [self = QPointer<ToolViewModel>(this), clock = m_services.clock]() -> QCoro::Task<void> {
            try {
                co_await clock->sleep(toastDuration);
            } catch (const Cancelled &) {
                // Hidden all the same.
            }
            if (self)
                self->setToastVisible(false);
        },
        "toast timer");
}

void ToolViewModel::resultDragEnded(bool accepted)
{
    const std::optional<std::uint64_t> draggedRevision = std::exchange(m_draggedResultRevision, std::nullopt);
    if (!accepted)
        return;
    // The system's drag runs a nested event loop: a drop applied, a Reset or a new generation may
    // have replaced the result meanwhile, and the panel must not claim that file was sent.
    if (draggedRevision && *draggedRevision != m_resultRevision) {
        log::line("Lumvar: 拖拽期间生成结果已更换，不标记为已发送");
        // The host did take a generated file, so the drag still counts as one.
        m_services.analytics->track(AnalyticsEvent::resultDraggedToTimeline());
        return;
    }
    setState(GenerationState::inserted());
    m_services.analytics->track(AnalyticsEvent::resultDraggedToTimeline());
    showToast(QStringLiteral("Sent to Final Cut Pro"));
}

std::optional<QUrl> ToolViewModel::dragExportURL()
{
    if (!m_generatedMediaURL)
        return std::nullopt;
    // Asked once as a drag of the result begins; the drag's end is judged against this result.
    m_draggedResultRevision = m_resultRevision;
    QString fileName = dragExportBaseName();
    fileName.replace(u'/', u'-');
    fileName += QStringLiteral(".mp4");
    try {
        const QDir folder(TempDirectory::ensure(TempFolder::DragExport));
        const QString target = folder.filePath(fileName);
        const QFileInfo existing(target);
        if (existing.exists() || existing.isSymLink()) {
            QFile earlier(target);
            if (!earlier.remove())
                throw Error(earlier.errorString());
        }
        UserFileCopy::make(m_generatedMediaURL->toLocalFile(), target);
        return QUrl::fromLocalFile(target);
    } catch (const std::exception &error) {
        log::line("Lumvar: 导出拖拽文件失败: %@", {errorDescription(error)});
        return m_generatedMediaURL;
    }
}

void ToolViewModel::togglePreviewMute()
{
    setPreviewMuted(!m_isPreviewMuted);
    m_services.preferences.setValue(Preferences::previewPlaybackMuted, m_isPreviewMuted);
}

// MARK: - Setters

void ToolViewModel::setState(GenerationState state)
{
    assertMainThread();
    if (state == m_state)
        return;
    const GenerationState previous = std::exchange(m_state, std::move(state));
    Q_EMIT stateChanged();
    if (progressOf(previous) != progressOf(m_state))
        Q_EMIT progressChanged();
    if (hasResultOf(previous) != hasResultOf(m_state))
        Q_EMIT hasResultChanged();
    onStateChanged(previous);
}

void ToolViewModel::setGeneratedMediaURL(std::optional<QUrl> url)
{
    if (assignIfChanged(m_generatedMediaURL, std::move(url))) {
        ++m_resultRevision;
        Q_EMIT generatedMediaURLChanged();
    }
}

void ToolViewModel::setToastVisible(bool visible)
{
    if (assignIfChanged(m_isToastVisible, visible))
        Q_EMIT isToastVisibleChanged();
}

void ToolViewModel::setToastMessage(const QString &message)
{
    if (assignIfChanged(m_toastMessage, message))
        Q_EMIT toastMessageChanged();
}

void ToolViewModel::setPreviewMuted(bool muted)
{
    if (assignIfChanged(m_isPreviewMuted, muted))
        Q_EMIT isPreviewMutedChanged();
}

void ToolViewModel::setDuration(double duration)
{
    assertMainThread();
    // Compared bit for bit in effect: a NaN from a control is stored once, not re-announced.
    if (duration == m_duration || (std::isnan(duration) && std::isnan(m_duration)))
        return;
    m_duration = duration;
    Q_EMIT durationChanged();
}

void ToolViewModel::setResolution(OutputResolution resolution)
{
    assertMainThread();
    if (assignIfChanged(m_resolution, resolution))
        Q_EMIT resolutionChanged();
}

void ToolViewModel::setPrompt(const QString &prompt)
{
    assertMainThread();
    if (assignIfChanged(m_prompt, prompt))
        Q_EMIT promptChanged();
}

void ToolViewModel::setModels(std::vector<VideoModel> models)
{
    if (assignIfChanged(m_models, std::move(models)))
        Q_EMIT modelsChanged();
}

void ToolViewModel::setSelectedModelID(std::optional<QString> modelID)
{
    if (assignIfChanged(m_selectedModelID, std::move(modelID)))
        Q_EMIT selectedModelIDChanged();
}

void ToolViewModel::setCatalogLoading(bool loading)
{
    if (assignIfChanged(m_isCatalogLoading, loading))
        Q_EMIT isCatalogLoadingChanged();
}

} // namespace lumvar
