/*
 * Builds the shared frame of a tool panel: a vertically scrolling column with a header, the
 * sections added through addSection, a generate button, a generation preview, a reset button and a
 * closing stretch. A toast floats over the bottom-right corner of the frame. The generate button's
 * validation is recomputed whenever the view model's inputs or the user's credits change, and the
 * toast follows the view model's message and visibility. Each show by the application places the
 * toast again and starts a catalog load.
 */
#include "ui/workspaces/ToolPanelFrame.h"

#include "async/Spawn.h"
#include "service/AnalyticsClient.h"
#include "service/AnalyticsEvent.h"
#include "service/UserManager.h"
#include "ui/controls/GenerateExtensionButton.h"
#include "ui/preview/GenerationPreviewSection.h"
#include "ui/look/FocusOrder.h"
#include "ui/look/PanelHeader.h"
#include "ui/look/PanelLook.h"
#include "ui/look/PanelScrollArea.h"
#include "ui/controls/ResetButton.h"
#include "ui/controls/ToastView.h"
#include "workflow/TimelineSnapshot.h"
#include "workflow/ToolViewModel.h"

#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace lumvar {

namespace {
constexpr int columnSpacing = 16;
constexpr int columnPadding = 16;
} // namespace

// This is the prompt-guide tracker used when the caller passes an empty function; it sends the
// event through the shared analytics client.
void trackPromptGuideOpenedShared()
{
    AnalyticsClient::shared().track(AnalyticsEvent::promptGuideOpened());
}

ToolPanelFrame::ToolPanelFrame(const QString &title, const QString &subtitle, ToolViewModel &viewModel,
                               UserManager &userManager, std::function<void()> trackPromptGuideOpened,
                               QWidget *parent)
    : QWidget(parent)
    , m_viewModel(&viewModel)
    , m_userManager(&userManager)
    , m_trackPromptGuideOpened(trackPromptGuideOpened ? std::move(trackPromptGuideOpened)
                                                      : std::function<void()>(trackPromptGuideOpenedShared))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The column is exactly as wide as the panel and only scrolls vertically.
    m_scrollArea = new PanelScrollArea(this);
    auto *column = new QWidget(m_scrollArea);
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(columnPadding, columnPadding, columnPadding, columnPadding);
    m_column->setSpacing(columnSpacing);
    m_column->addWidget(new PanelHeader(title, subtitle, column));

    // The button starts with the validation for the current credits; later changes arrive through
    // syncValidation.
    m_generateButton = new GenerateExtensionButton(viewModel.validation(userManager.credits()), [this] {
        if (m_viewModel)
            m_viewModel->generate();
    }, column);
    m_column->addWidget(m_generateButton);
    m_preview = new GenerationPreviewSection(viewModel, promptGuideURL(), m_trackPromptGuideOpened, column);
    m_column->addWidget(m_preview);
    m_resetButton = new ResetButton([this] {
        if (m_viewModel)
            m_viewModel->reset();
    }, column);
    m_column->addWidget(m_resetButton);
    m_column->addStretch(1);
    m_scrollArea->setContent(column);
    outer->addWidget(m_scrollArea);

    m_toast = new ToastView(this);
    // The toast is raised above the scroll area, so it floats over the column.
    m_toast->raise();
    new FocusOrder(this);

    connect(&viewModel, &ToolViewModel::validationInputsChanged, this, &ToolPanelFrame::syncValidation);
    connect(&userManager, &UserManager::creditsChanged, this, &ToolPanelFrame::syncValidation);
    connect(&viewModel, &ToolViewModel::isToastVisibleChanged, this, &ToolPanelFrame::syncToast);
    connect(&viewModel, &ToolViewModel::toastMessageChanged, this, &ToolPanelFrame::syncToast);
    syncToast();
}

void ToolPanelFrame::addSection(QWidget *section)
{
    // The index advances after each insert, so sections appear one after another in the order they
    // are added.
    m_column->insertWidget(m_nextSectionIndex++, section);
}

void ToolPanelFrame::syncValidation()
{
    // Both the view model and the user manager are QPointers; if either is gone, the button keeps
    // its last validation.
    if (m_viewModel && m_userManager)
        m_generateButton->setValidation(m_viewModel->validation(m_userManager->credits()));
}

void ToolPanelFrame::syncToast()
{
    if (!m_viewModel)
        return;
    // The message is set and the toast placed before it is presented, so it appears at the size of
    // its new text.
    m_toast->setMessage(m_viewModel->toastMessage());
    placeToast();
    m_toast->setPresented(m_viewModel->isToastVisible());
}

void ToolPanelFrame::placeToast()
{
    // The toast draws its shadow around its body; the body keeps the inset from the edges.
    const QMargins shadow = ToastView::shadowMargins();
    const QSize wanted = m_toast->sizeHint();
    // The shadow may extend past the inset, so the maximum width is the panel width minus twice
    // the inset plus both shadow sides, never below 0. For example, if the inset were 16 and each
    // shadow 8, a 400-wide panel would allow 400 − 32 + 16 = 384.
    const int maxWidth = std::max(0, width() - 2 * toastInset + shadow.left() + shadow.right());
    const QSize size(std::min(wanted.width(), maxWidth), wanted.height());
    // The right and bottom edges are pushed out by the shadow, so the toast's body, not its
    // shadow, keeps the inset from the corner.
    const int right = width() - toastInset + shadow.right();
    const int bottom = height() - toastInset + shadow.bottom();
    // The toast is anchored by its bottom-right corner and grows up and to the left.
    m_toast->setGeometry(right - size.width(), bottom - size.height(), size.width(), size.height());
    m_toast->raise();
}

QScrollArea *ToolPanelFrame::scrollArea() const
{
    return m_scrollArea;
}

void ToolPanelFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PanelLook::panelBackground());
}

void ToolPanelFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every resize places the toast again, so it stays in the corner.
    placeToast();
}

void ToolPanelFrame::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows that come from the window system, such as restoring the window, neither place the
    // toast nor reload the catalog.
    if (event->spontaneous())
        return;
    placeToast();
    // Not awaited and not tied to the panel: the view model shows the loading state.
    if (ToolViewModel *viewModel = m_viewModel)
        spawn(viewModel, [viewModel] { return viewModel->loadCatalog(); }, "catalog load");
}

} // namespace lumvar
