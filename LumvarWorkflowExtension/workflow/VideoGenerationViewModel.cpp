/*
 * Holds the text-to-video tool on top of ToolViewModel. The constructor fixes its profile: the two
 * IDs from modelIDs, 720p output, and the finish and failure messages. Validation asks for a
 * non-blank prompt before the shared verdict, and reset returns the panel to an idle start.
 */
#include "workflow/VideoGenerationViewModel.h"

namespace lumvar {

QStringList VideoGenerationViewModel::modelIDs()
{
    return {QStringLiteral("bytedance/seedance-2.0"), QStringLiteral("wan-video/wan-2.7-t2v")};
}

VideoGenerationViewModel::VideoGenerationViewModel(Services services, QObject *parent)
    : ToolViewModel(Profile{modelIDs(), OutputResolution::p720, 0.18, false, QString(), QStringLiteral("Video ready"),
                            "Lumvar: 文生视频完成 · %@", "Lumvar: 文生视频失败 · %@"},
                    std::move(services), parent)
{
}

VideoGenerationViewModel::~VideoGenerationViewModel() = default;

QString VideoGenerationViewModel::idleHint() const
{
    return QStringLiteral("Write a prompt, set the output options, then generate.");
}

bool VideoGenerationViewModel::hasPrompt() const
{
    return !trimmedPrompt(prompt()).isEmpty();
}

GenerateValidation VideoGenerationViewModel::validation(std::optional<std::int64_t> credits) const
{
    // This check runs before commonVerdict, so a prompt of only spaces gives this hint whatever
    // the credits are.
    if (!hasPrompt())
        return GenerateValidation::blocked(GenerateBlock::hint(QStringLiteral("Enter a prompt to start generating.")));
    return commonVerdict(credits);
}

void VideoGenerationViewModel::reset()
{
    // The token is renewed first; then the inputs, the result and the start time are cleared
    // before the state turns idle.
    renewGenerationToken();
    applyFirstModelDefaults();
    setPrompt(QString());
    setToastVisible(false);
    setGeneratedMediaURL(std::nullopt);
    clearGenerationStart();
    setState(GenerationState::idle());
}

QString VideoGenerationViewModel::dragExportBaseName() const
{
    return QStringLiteral("Generated Video");
}

} // namespace lumvar
