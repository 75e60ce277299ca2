#pragma once

#include "service/AnalyticsEvent.h"
#include "service/OutputResolution.h"
#include "service/VideoModel.h"
#include "workflow/GenerateValidation.h"
#include "workflow/GenerationPreviewing.h"
#include "workflow/Preferences.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumvar {

class AnalyticsClient;
class Clock;
class GenerationManager;
class JobHistoryManager;
class ModelCatalogManager;

/// What the two tool view models share: the model choice and output options, the gate's inputs,
/// one generation run from Generate to a result file, the toast, the result drag-out and the
/// mute preference. Runs are never cancelled; a generation token decides whether a run may still
/// touch the panel. Main thread only.
class ToolViewModel : public GenerationPreviewing
{
    Q_OBJECT
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(lumvar::OutputResolution resolution READ resolution WRITE setResolution NOTIFY resolutionChanged)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(bool isToastVisible READ isToastVisible NOTIFY isToastVisibleChanged)
    Q_PROPERTY(QString toastMessage READ toastMessage NOTIFY toastMessageChanged)
    Q_PROPERTY(std::vector<lumvar::VideoModel> models READ models NOTIFY modelsChanged)
    Q_PROPERTY(std::optional<QString> selectedModelID READ selectedModelID NOTIFY selectedModelIDChanged)
    Q_PROPERTY(bool isCatalogLoading READ isCatalogLoading NOTIFY isCatalogLoadingChanged)

public:
    /// The long-lived collaborators; each must outlive every run of the view model.
    struct Services
    {
        GenerationManager *generationManager = nullptr;
        ModelCatalogManager *catalog = nullptr;
        JobHistoryManager *history = nullptr;
        AnalyticsClient *analytics = nullptr;
        Clock *clock = nullptr;
        Preferences preferences;

        /// The process-wide instances, the steady clock and the user's settings.
        [[nodiscard]] static Services shared();
    };

    ~ToolViewModel() override;

    // GenerationPreviewing
    [[nodiscard]] GenerationState state() const override { return m_state; }
    [[nodiscard]] bool isPreviewMuted() const override { return m_isPreviewMuted; }
    [[nodiscard]] std::optional<QUrl> generatedMediaURL() const override { return m_generatedMediaURL; }
    [[nodiscard]] std::optional<QUrl> dragExportURL() override;
    void togglePreviewMute() override;
    void resultDragEnded(bool accepted) override;

    /// Wanted output length in seconds (not yet snapped to the model).
    [[nodiscard]] double duration() const { return m_duration; }
    void setDuration(double duration);
    [[nodiscard]] OutputResolution resolution() const { return m_resolution; }
    void setResolution(OutputResolution resolution);
    [[nodiscard]] QString prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt);
    [[nodiscard]] bool isToastVisible() const { return m_isToastVisible; }
    [[nodiscard]] QString toastMessage() const { return m_toastMessage; }
    /// The catalog models this tool offers, in its configured order.
    [[nodiscard]] const std::vector<VideoModel> &models() const { return m_models; }
    [[nodiscard]] std::optional<QString> selectedModelID() const { return m_selectedModelID; }
    /// The catalog is loading and had no models when this load began.
    [[nodiscard]] bool isCatalogLoading() const { return m_isCatalogLoading; }

    /// Loads the catalog unless it is there, then offers this tool's configured models again.
    /// Run it each time the panel is shown. Never throws.
    QCoro::Task<void> loadCatalog();
    /// The model picker's choice; an unknown id or the current one changes nothing.
    void selectModel(const QString &modelID);
    /// The entry of `models` with `selectedModelID`, or none.
    [[nodiscard]] std::optional<VideoModel> selectedModel() const;
    /// Credits the next generation is estimated to cost; none without a model or a price.
    [[nodiscard]] std::optional<std::int64_t> estimatedCost() const;
    /// The selected model's usual generation time at the resolved resolution, e.g. "45s".
    [[nodiscard]] std::optional<QString> etaLabel() const;

    /// The gate's verdict given the account's balance (none while unknown).
    [[nodiscard]] virtual GenerateValidation validation(std::optional<std::int64_t> credits) const = 0;
    /// The Generate button's action: does nothing unless the gate (with the signed-in user's
    /// balance) is ready; otherwise starts a run that is never cancelled.
    void generate();
    /// The Reset button's action.
    virtual void reset() = 0;

Q_SIGNALS:
    void durationChanged();
    void resolutionChanged();
    void promptChanged();
    void isToastVisibleChanged();
    void toastMessageChanged();
    void modelsChanged();
    void selectedModelIDChanged();
    void isCatalogLoadingChanged();
    /// Something the gate reads changed; the verdict may or may not be different. The balance
    /// is not covered: watch `UserManager::creditsChanged` as well.
    void validationInputsChanged();

protected:
    /// What one tool does differently in a run.
    struct Profile
    {
        QStringList modelIDs;
        /// The resolution when no model offers one.
        OutputResolution fallbackResolution = OutputResolution::p480;
        /// The progress once the sign-in (and model) checks passed.
        double checksPassedProgress = 0.0;
        /// Uploads the applied clip and names it as the reference video.
        bool usesSourceClip = false;
        /// Sent when the trimmed prompt is empty; also the prompt a new panel starts with.
        QString blankPromptReplacement;
        /// Shown when a run succeeds; also the toast text a new panel starts with.
        QString successToast;
        const char *successLogFormat = "";
        const char *failureLogFormat = "";
    };

    ToolViewModel(Profile profile, Services services, QObject *parent);

    /// The file name, without ".mp4", of the drag-out copy; "/" is made safe afterwards.
    [[nodiscard]] virtual QString dragExportBaseName() const = 0;
    /// The applied source file a run uploads; none where there is none.
    [[nodiscard]] virtual std::optional<QUrl> sourceMediaURL() const { return std::nullopt; }
    /// Analytics figures of the applied source clip; 0 where there is none.
    [[nodiscard]] virtual std::int64_t sourceClipSizeBytes() const { return 0; }
    [[nodiscard]] virtual double sourceClipDurationSeconds() const { return 0; }

    /// The gate's last rows, shared by both tools: in progress, models missing, credits short,
    /// else ready with the cost and usual time.
    [[nodiscard]] GenerateValidation commonVerdict(std::optional<std::int64_t> credits) const;

    /// Called after `state` changed, for what else it derives.
    virtual void onStateChanged(const GenerationState &previous) { Q_UNUSED(previous) }

    void setState(GenerationState state);
    void setGeneratedMediaURL(std::optional<QUrl> url);
    void setToastVisible(bool visible);
    /// Shows `message` and hides the toast 2 seconds later. The timer is not restarted by a
    /// newer toast, so an older timer may hide a newer toast early.
    void showToast(const QString &message);
    /// A run still going on no longer reaches the panel.
    void renewGenerationToken() { m_generationID = QUuid::createUuid(); }
    /// The first model with its shortest duration and first resolution, or no model, 4 seconds
    /// and the fallback resolution.
    void applyFirstModelDefaults();
    void clearGenerationStart() { m_generationStartedAt.reset(); }

    [[nodiscard]] const Services &services() const { return m_services; }
    [[nodiscard]] const Profile &profile() const { return m_profile; }
    [[nodiscard]] Preferences &preferences() { return m_services.preferences; }
    void setPreviewMuted(bool muted);

    /// The snapped whole seconds the selected model is costed and asked for.
    [[nodiscard]] static std::int64_t requestSeconds(const VideoModel &model, double duration);
    /// `text` without surrounding white space, including line breaks and Unicode spaces.
    [[nodiscard]] static QString trimmedPrompt(const QString &text);
    /// Characters as a reader counts them (one per grapheme cluster).
    [[nodiscard]] static std::int64_t perceivedLength(const QString &text);

private:
    struct Run;
    static QCoro::Task<void> runGeneration(QPointer<ToolViewModel> self, Services services, Profile profile, Run run);
    void setProgress(const QUuid &token, double value);
    [[nodiscard]] bool isCurrent(const QUuid &token) const { return m_generationID == token; }
    [[nodiscard]] double elapsedSeconds() const;
    [[nodiscard]] AnalyticsEvent::GenerationContext makeGenerationContext(const QString &prompt) const;
    void applyModels(std::vector<VideoModel> models);
    void applyModelDefaults(const VideoModel &model);
    void setModels(std::vector<VideoModel> models);
    void setSelectedModelID(std::optional<QString> modelID);
    void setCatalogLoading(bool loading);
    void setToastMessage(const QString &message);
    void releaseFocus();

    Profile m_profile;
    Services m_services;

    GenerationState m_state;
    double m_duration = 4.0;
    OutputResolution m_resolution = OutputResolution::p480;
    QString m_prompt;
    bool m_isToastVisible = false;
    QString m_toastMessage;
    std::optional<QUrl> m_generatedMediaURL;
    /// Counts changes of the result, so a drag can tell whether the result it carries is still
    /// the panel's when it ends.
    std::uint64_t m_resultRevision = 0;
    /// The result revision the running drag of the result began with.
    std::optional<std::uint64_t> m_draggedResultRevision;
    bool m_isPreviewMuted = false;
    std::vector<VideoModel> m_models;
    std::optional<QString> m_selectedModelID;
    bool m_isCatalogLoading = false;

    QUuid m_generationID = QUuid::createUuid();
    std::optional<std::chrono::milliseconds> m_generationStartedAt;
};

} // namespace lumvar
