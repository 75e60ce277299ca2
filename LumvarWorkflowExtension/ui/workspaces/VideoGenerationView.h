#pragma once

#include "ui/workspaces/ToolPanelFrame.h"

#include <functional>

namespace lumvar {

class OutputOptionsSection;
class PanelCard;
class PromptSection;
class UserManager;
class VideoGenerationViewModel;

/// The Video Generation workspace: the prompt in a card of its own, the output options, Generate,
/// the preview and Reset. Built each time its workspace is shown and dropped when another is;
/// the prompt, options and any generation live on in the view model.
class VideoGenerationView final : public ToolPanelFrame
{
    Q_OBJECT

public:
    /// `trackPromptGuideOpened` is called when a prompt link is followed; by default it records
    /// the event with the process's analytics client.
    VideoGenerationView(VideoGenerationViewModel &viewModel, UserManager &userManager,
                        std::function<void()> trackPromptGuideOpened = {}, QWidget *parent = nullptr);

    [[nodiscard]] PromptSection *promptSection() const { return m_prompt; }
    [[nodiscard]] OutputOptionsSection *outputOptions() const { return m_outputOptions; }

private:
    PromptSection *m_prompt = nullptr;
    OutputOptionsSection *m_outputOptions = nullptr;
};

} // namespace lumvar
