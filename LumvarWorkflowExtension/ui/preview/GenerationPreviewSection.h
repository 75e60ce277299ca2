#pragma once

#include "ui/look/PanelCard.h"

#include <QPointer>
#include <QUrl>

#include <functional>

namespace lumvar {

class FailedPreview;
class GeneratingPreview;
class GenerationPreviewing;
class IdlePreview;
class InlineNotice;
class PreviewProgressRow;
class ResultPreview;

/// The "Preview" card of both tool panels, over either view model: the prompt tip, the 16:9
/// frame showing the panel's state, and the status row. It updates in place from the view
/// model's change signals; the result's player survives progress ticks and redraws.
class GenerationPreviewSection final : public PanelCard
{
    Q_OBJECT

public:
    /// `promptGuideURL` is the tip's link; `onPromptGuideOpened` runs after it opened.
    GenerationPreviewSection(GenerationPreviewing &viewModel, QUrl promptGuideURL,
                             std::function<void()> onPromptGuideOpened, QWidget *parent = nullptr);

    /// The state view shown in the frame.
    [[nodiscard]] QWidget *currentStateView() const;
    [[nodiscard]] IdlePreview *idlePreview() const { return m_idle; }
    [[nodiscard]] GeneratingPreview *generatingPreview() const { return m_generating; }
    [[nodiscard]] ResultPreview *resultPreview() const { return m_result; }
    [[nodiscard]] FailedPreview *failedPreview() const { return m_failed; }
    [[nodiscard]] PreviewProgressRow *progressRow() const { return m_row; }
    /// Null unless the tip is shown.
    [[nodiscard]] InlineNotice *tip() const { return m_tip; }
    [[nodiscard]] QWidget *frame() const { return m_frame; }

private:
    void applyState();
    void applyProgress();
    void applyTip();

    QPointer<GenerationPreviewing> m_viewModel;
    QUrl m_promptGuideURL;
    std::function<void()> m_onPromptGuideOpened;

    QWidget *m_frame = nullptr;
    IdlePreview *m_idle = nullptr;
    GeneratingPreview *m_generating = nullptr;
    ResultPreview *m_result = nullptr;
    FailedPreview *m_failed = nullptr;
    PreviewProgressRow *m_row = nullptr;
    InlineNotice *m_tip = nullptr;
};

} // namespace lumvar
