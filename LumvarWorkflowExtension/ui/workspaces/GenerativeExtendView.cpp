/*
 * Builds the Generative Extend workspace on ToolPanelFrame. The frame receives the title,
 * subtitle, view model, user manager and prompt-guide tracker. Then the source-clip section and
 * the output options are created, tied to the view model and added in that order.
 */
#include "ui/workspaces/GenerativeExtendView.h"

#include "ui/controls/OutputOptionsSection.h"
#include "ui/workspaces/SourceClipSection.h"
#include "workflow/GenerativeExtendViewModel.h"
#include "workflow/TimelineSnapshot.h"

namespace lumvar {

GenerativeExtendView::GenerativeExtendView(GenerativeExtendViewModel &viewModel, UserManager &userManager,
                                           std::function<void()> trackPromptGuideOpened, QWidget *parent)
    : ToolPanelFrame(QStringLiteral("Generative Extend"), QStringLiteral("Extend a clip by a few frames with cloud AI"),
                     viewModel, userManager, std::move(trackPromptGuideOpened), parent)
{
    m_sourceClip = new SourceClipSection(viewModel, this);
    addSection(m_sourceClip);

    // Only the prompt-related options are set here; the rest keep their defaults.
    OutputOptionsSection::Options options;
    options.includePrompt = true;
    options.promptLinkTitle = QStringLiteral("Prompt guide");
    options.promptLinkURL = promptGuideURL();
    options.promptHelper = QStringLiteral("Describe the camera move and how the shot ends.");
    options.onPromptLinkOpen = promptGuideTracker();
    m_outputOptions = new OutputOptionsSection(std::move(options), this);
    m_outputOptions->bind(viewModel);
    addSection(m_outputOptions);
}

} // namespace lumvar
