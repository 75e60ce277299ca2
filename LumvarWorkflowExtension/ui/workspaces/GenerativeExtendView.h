#pragma once

#include "ui/workspaces/ToolPanelFrame.h"

#include <functional>

namespace lumvar {

class GenerativeExtendViewModel;
class OutputOptionsSection;
class SourceClipSection;
class UserManager;

/// The Generative Extend workspace: the source-clip card, the output options with the prompt,
/// Generate, the preview and Reset, all showing and calling the view model. Built once per
/// signed-in screen and kept while other workspaces are shown.
class GenerativeExtendView final : public ToolPanelFrame
{
    Q_OBJECT

public:
    /// `trackPromptGuideOpened` is called when a prompt link is followed; by default it records
    /// the event with the process's analytics client.
    GenerativeExtendView(GenerativeExtendViewModel &viewModel, UserManager &userManager,
                         std::function<void()> trackPromptGuideOpened = {}, QWidget *parent = nullptr);

    [[nodiscard]] SourceClipSection *sourceClipSection() const { return m_sourceClip; }
    [[nodiscard]] OutputOptionsSection *outputOptions() const { return m_outputOptions; }

private:
    SourceClipSection *m_sourceClip = nullptr;
    OutputOptionsSection *m_outputOptions = nullptr;
};

} // namespace lumvar
