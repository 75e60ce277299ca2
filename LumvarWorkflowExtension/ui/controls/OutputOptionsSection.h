#pragma once

#include "service/OutputResolution.h"
#include "service/VideoModel.h"
#include "ui/look/PanelCard.h"

#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace lumvar {

class DurationOptionRow;
class ModelPicker;
class PromptSection;
class ResolutionOptionRow;
class ToolViewModel;

/// The "Output Options" card: model, duration and resolution, and optionally the prompt. The
/// duration and resolution rows follow the selected model's limits and are disabled without one.
class OutputOptionsSection final : public PanelCard
{
    Q_OBJECT

public:
    struct Options
    {
        bool includePrompt = false;
        QString promptLinkTitle;
        QUrl promptLinkURL;
        QString promptHelper;
        std::function<void()> onPromptLinkOpen;
    };

    explicit OutputOptionsSection(Options options, QWidget *parent = nullptr);

    void setModels(const std::vector<VideoModel> &models);
    void setSelectedModelID(const std::optional<QString> &modelID);
    void setCatalogLoading(bool loading);
    void setDuration(double duration);
    void setResolution(OutputResolution resolution);
    void setPrompt(const QString &prompt);

    void setOnSelectModel(std::function<void(const QString &)> onSelect);
    void setOnDurationChanged(std::function<void(double)> onChange);
    void setOnResolutionChanged(std::function<void(OutputResolution)> onChange);
    void setOnPromptChanged(std::function<void(const QString &)> onChange);

    /// Shows `viewModel`'s models and options and writes the editor's changes into it, for as
    /// long as both exist.
    void bind(ToolViewModel &viewModel);

    [[nodiscard]] ModelPicker *picker() const { return m_picker; }
    [[nodiscard]] DurationOptionRow *durationRow() const { return m_duration; }
    [[nodiscard]] ResolutionOptionRow *resolutionRow() const { return m_resolution; }
    /// Null without the prompt.
    [[nodiscard]] PromptSection *promptSection() const { return m_prompt; }

private:
    void applySelectedModel();

    std::vector<VideoModel> m_models;
    std::optional<QString> m_selectedModelID;
    ModelPicker *m_picker = nullptr;
    DurationOptionRow *m_duration = nullptr;
    ResolutionOptionRow *m_resolution = nullptr;
    PromptSection *m_prompt = nullptr;
};

} // namespace lumvar
