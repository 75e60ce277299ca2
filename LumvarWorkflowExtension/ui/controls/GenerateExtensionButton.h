#pragma once

#include "workflow/GenerateValidation.h"

#include "ui/look/PanelButton.h"

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;

namespace lumvar {

class SymbolLabel;

/// "Generate Video" over the gate's verdict: the estimated cost (and usual time) when ready,
/// else the reason, with a warning icon for a problem. Blocked, it is disabled and faded.
/// Before the action runs, a pending text edit is committed and the editing ends.
class GenerateExtensionButton final : public PanelButton
{
    Q_OBJECT

public:
    explicit GenerateExtensionButton(GenerateValidation validation, std::function<void()> action,
                                     QWidget *parent = nullptr);

    void setValidation(const GenerateValidation &validation);
    [[nodiscard]] const GenerateValidation &validation() const { return m_validation; }
    /// The subline's text.
    [[nodiscard]] QString sublineText() const;
    /// Whether the subline shows the warning icon.
    [[nodiscard]] bool showsWarningIcon() const;
    /// The subline's opacity.
    [[nodiscard]] double sublineOpacity() const;
    /// The whole button's opacity.
    [[nodiscard]] double opacity() const;

    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void activate();
    void applyValidation();

    class Subline;

    GenerateValidation m_validation;
    std::function<void()> m_action;
    Subline *m_subline = nullptr;
    QGraphicsOpacityEffect *m_fade = nullptr;
};

/// "Est. 12 credits · usually 45s", or without a label "Est. 12 credits".
[[nodiscard]] QString estimatedCreditsLabel(std::int64_t credits, const std::optional<QString> &durationLabel);

} // namespace lumvar
