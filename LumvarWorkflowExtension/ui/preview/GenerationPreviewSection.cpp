/*
 * Shows a generation's preview card: a label, a 16:9 frame holding four state views of which one
 * is visible, a progress row, and an optional tip notice. The view model drives everything through
 * signals: state picks the view, progress feeds the generating view, result availability enables
 * inserting, and the tip flag adds or removes the notice. The constructor connects first, then
 * applies every value once, so the card matches the model before any signal arrives. Each handler
 * checks m_viewModel before reading it.
 */
#include "ui/preview/GenerationPreviewSection.h"

#include "ui/preview/FailedPreview.h"
#include "ui/preview/GeneratingPreview.h"
#include "ui/preview/IdlePreview.h"
#include "ui/controls/InlineNotice.h"
#include "ui/look/PanelLook.h"
#include "ui/preview/PreviewProgressRow.h"
#include "ui/preview/ResultPreview.h"
#include "ui/look/SectionLabel.h"

#include "workflow/GenerationPreviewing.h"

#include <QPainter>
#include <QVBoxLayout>

#include <vector>

namespace lumvar {

namespace {
/// A black 16:9 frame at any width, with rounded corners and a hairline outline, showing one
/// state view over its whole area. It has no layout: a layout would answer for its height.
class PreviewFrame final : public QWidget
{
public:
    // Views are reparented and hidden; none shows until setCurrent picks it.
    void addView(QWidget *view)
    {
        view->setParent(this);
        view->hide();
        m_views.push_back(view);
    }
    void setCurrent(QWidget *view)
    {
        if (m_current == view)
            return;
        m_current = view;
        // Sized here because a hidden view is not resized with the frame.
        m_current->setGeometry(rect());
        m_current->show();
        for (QWidget *other : m_views)
            if (other != view)
                other->hide();
    }
    [[nodiscard]] QWidget *current() const { return m_current; }

    explicit PreviewFrame(QWidget *parent)
        : QWidget(parent)
    {
        // Width expands; height comes from heightForWidth.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    // 320 wide gives 180; 321 gives 180.5625, rounded to 181.
    [[nodiscard]] int heightForWidth(int width) const override { return int(std::lround(width * 9.0 / 16.0)); }
    [[nodiscard]] QSize sizeHint() const override { return {320, 180}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {160, 90}; }

protected:
    // Only the current view follows the frame; the others are sized when they become current.
    void resizeEvent(QResizeEvent *event) override
    {
        if (m_current)
            m_current->setGeometry(rect());
        QWidget::resizeEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        PanelLook::paintRoundedPanel(painter, QRectF(rect()), PanelLook::frameRadius, Qt::black, PanelLook::hairline());
    }

private:
    // Not owning: the frame, as Qt parent, deletes the views.
    std::vector<QWidget *> m_views;
    QWidget *m_current = nullptr;
};

const QString tipTitle = QStringLiteral("Tip: More details in the prompt provide a stronger continuation.");
const QString tipMessage = QStringLiteral("Spell out the action, the camera, and how the shot lands. The more specific "
                                          "those extra seconds are, the closer the extension follows your cut.");
const QString tipLinkTitle = QStringLiteral("Read our 30-second prompt guide");
} // namespace

GenerationPreviewSection::GenerationPreviewSection(GenerationPreviewing &viewModel, QUrl promptGuideURL,
                                                   std::function<void()> onPromptGuideOpened, QWidget *parent)
    : PanelCard(parent)
    , m_viewModel(&viewModel)
    , m_promptGuideURL(std::move(promptGuideURL))
    , m_onPromptGuideOpened(std::move(onPromptGuideOpened))
{
    // The label goes in at index 0, so applyTip's insert at index 1 lands between it and the
    // frame.
    QVBoxLayout *stack = contentLayout();
    stack->setSpacing(10);
    stack->addWidget(new SectionLabel(QStringLiteral("Preview"), this));

    auto *frame = new PreviewFrame(this);
    m_frame = frame;
    m_idle = new IdlePreview(viewModel.idleHint(), m_frame);
    m_generating = new GeneratingPreview(m_frame);
    m_result = new ResultPreview(viewModel, m_frame);
    // Starts with no message; applyState sets one before showing it.
    m_failed = new FailedPreview({}, m_frame);
    // Cast so the initializer list has a single element type.
    for (QWidget *view : {static_cast<QWidget *>(m_idle), static_cast<QWidget *>(m_generating),
                          static_cast<QWidget *>(m_result), static_cast<QWidget *>(m_failed)})
        frame->addView(view);
    stack->addWidget(m_frame);

    m_row = new PreviewProgressRow(this);
    m_row->setShowsSourceLock(viewModel.showsSourceLock());
    stack->addWidget(m_row);

    connect(&viewModel, &GenerationPreviewing::stateChanged, this, &GenerationPreviewSection::applyState);
    connect(&viewModel, &GenerationPreviewing::progressChanged, this, &GenerationPreviewSection::applyProgress);
    // Checked again, since the lambda can outlive the view model.
    connect(&viewModel, &GenerationPreviewing::hasResultChanged, this,
            [this] { m_row->setCanInsert(m_viewModel && m_viewModel->hasResult()); });
    connect(&viewModel, &GenerationPreviewing::showsPromptResultTipChanged, this, &GenerationPreviewSection::applyTip);
    applyState();
    applyProgress();
    m_row->setCanInsert(viewModel.hasResult());
    applyTip();
}

QWidget *GenerationPreviewSection::currentStateView() const
{
    return static_cast<PreviewFrame *>(m_frame)->current();
}

void GenerationPreviewSection::applyState()
{
    if (!m_viewModel)
        return;
    const GenerationState state = m_viewModel->state();
    // Checked in order: generating first, then result or inserted (both show the result), then a
    // failure message, otherwise idle.
    QWidget *view = m_idle;
    if (state.isGenerating())
        view = m_generating;
    else if (state.isResult() || state.isInserted())
        view = m_result;
    else if (const std::optional<QString> message = state.failureMessage()) {
        // The text is set before the view shows, so a previous failure's message never appears.
        m_failed->setText(*message);
        view = m_failed;
    }
    static_cast<PreviewFrame *>(m_frame)->setCurrent(view);
    // Only a shown result holds a player.
    m_result->setActive(view == m_result);
}

void GenerationPreviewSection::applyProgress()
{
    // Updated even while hidden, so the generating view shows the current percentage when chosen.
    if (m_viewModel)
        m_generating->setProgress(m_viewModel->progress());
}

void GenerationPreviewSection::applyTip()
{
    const bool shows = m_viewModel && m_viewModel->showsPromptResultTip();
    // Nothing to do when the notice already matches the flag, so repeated signals neither add a
    // second tip nor delete one twice.
    if (shows == (m_tip != nullptr))
        return;
    if (!shows) {
        // Gone at once; deleted later, as this may run inside the tip's own dismiss click.
        m_tip->hide();
        m_tip->deleteLater();
        m_tip = nullptr;
        return;
    }
    // The dismiss callback holds its own guarded pointer, so a click after the view model is gone
    // does nothing.
    QPointer<GenerationPreviewing> guarded = m_viewModel;
    InlineNotice::Content content;
    content.kind = InlineNoticeKind::info;
    content.title = tipTitle;
    content.message = tipMessage;
    content.linkTitle = tipLinkTitle;
    content.linkURL = m_promptGuideURL;
    content.onDismiss = [guarded] {
        if (guarded)
            guarded->dismissPromptResultTip();
    };
    content.onLinkOpen = m_onPromptGuideOpened;
    m_tip = new InlineNotice(std::move(content), this);
    // Placed just under the section label, above the preview frame.
    contentLayout()->insertWidget(1, m_tip);
}

} // namespace lumvar
