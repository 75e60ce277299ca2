#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

class QScrollArea;

namespace lumvar {

class GenerateExtensionButton;
class GenerationPreviewSection;
class PanelHeader;
class PanelScrollArea;
class ResetButton;
class ToastView;
class ToolViewModel;
class UserManager;

/// What both tool panels are made of: on the panel background, a scrolling column of the header,
/// the panel's own cards, the Generate button, the preview and Reset; and, outside the scrolled
/// column, the toast at the bottom-trailing corner. Every time the panel comes on screen it
/// starts loading the model catalog. It keeps no state: it shows the view model's.
class ToolPanelFrame : public QWidget
{
    Q_OBJECT

public:
    /// The toast's distance from the panel's bottom and trailing edges.
    static constexpr int toastInset = 16;

    [[nodiscard]] QScrollArea *scrollArea() const;
    [[nodiscard]] GenerateExtensionButton *generateButton() const { return m_generateButton; }
    [[nodiscard]] GenerationPreviewSection *previewSection() const { return m_preview; }
    [[nodiscard]] ResetButton *resetButton() const { return m_resetButton; }
    [[nodiscard]] ToastView *toast() const { return m_toast; }

protected:
    ToolPanelFrame(const QString &title, const QString &subtitle, ToolViewModel &viewModel, UserManager &userManager,
                   std::function<void()> trackPromptGuideOpened, QWidget *parent);

    /// Adds one of the panel's own cards, after the header and before the Generate button.
    void addSection(QWidget *section);
    /// The prompt links' callback: records that a prompt guide was opened.
    [[nodiscard]] const std::function<void()> &promptGuideTracker() const { return m_trackPromptGuideOpened; }

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void syncValidation();
    void syncToast();
    void placeToast();

    QPointer<ToolViewModel> m_viewModel;
    QPointer<UserManager> m_userManager;
    std::function<void()> m_trackPromptGuideOpened;
    PanelScrollArea *m_scrollArea = nullptr;
    QVBoxLayout *m_column = nullptr;
    int m_nextSectionIndex = 1;
    GenerateExtensionButton *m_generateButton = nullptr;
    GenerationPreviewSection *m_preview = nullptr;
    ResetButton *m_resetButton = nullptr;
    ToastView *m_toast = nullptr;
};

/// Records "Prompt Guide Opened" with the process's analytics client.
void trackPromptGuideOpenedShared();

} // namespace lumvar
