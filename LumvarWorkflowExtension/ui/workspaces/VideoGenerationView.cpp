#include "ui/workspaces/VideoGenerationView.h"

#include "ui/controls/OutputOptionsSection.h"
#include "ui/look/PanelCard.h"
#include "ui/controls/PromptSection.h"
#include "workflow/TimelineSnapshot.h"
#include "workflow/VideoGenerationViewModel.h"

#include <QPointer>
#include <QVBoxLayout>

namespace lumvar {

VideoGenerationView::VideoGenerationView(VideoGenerationViewModel &viewModel, UserManager &userManager,
                                         std::function<void()> trackPromptGuideOpened, QWidget *parent)
    : ToolPanelFrame(QStringLiteral("Video Generation"), QStringLiteral("Generate a clip from a text prompt."),
                     viewModel, userManager, std::move(trackPromptGuideOpened), parent)
{
    auto *promptCard = new PanelCard(this);
    PromptSection::Options promptOptions;
    promptOptions.showsSectionLabel = true;
    promptOptions.linkTitle = QStringLiteral("Prompt examples");
    promptOptions.linkURL = promptExamplesURL();
    promptOptions.helper = QStringLiteral("Describe the scene, the camera, and how the shot moves.");
    promptOptions.onLinkOpen = promptGuideTracker();
    m_prompt = new PromptSection(std::move(promptOptions), promptCard);
    promptCard->contentLayout()->addWidget(m_prompt);
    m_prompt->setPrompt(viewModel.prompt());
    QPointer<VideoGenerationViewModel> guarded(&viewModel);
    m_prompt->setOnPromptChanged([guarded](const QString &text) {
        if (guarded)
            guarded->setPrompt(text);
    });
    connect(&viewModel, &ToolViewModel::promptChanged, m_prompt, [this, guarded] {
        if (guarded)
            m_prompt->setPrompt(guarded->prompt());
    });
    addSection(promptCard);

    OutputOptionsSection::Options options;
    options.includePrompt = false;
    m_outputOptions = new OutputOptionsSection(std::move(options), this);
    m_outputOptions->bind(viewModel);
    addSection(m_outputOptions);
}

} // namespace lumvar
