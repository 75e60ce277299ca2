/*
 * Implements the 16:9 preview box in two layers. The frame itself paints a black rounded panel,
 * and the content widget is sized to fill it. A mouse-transparent FrameOutline child kept above
 * the content paints the surrounding colour outside the rounded corners and the hairline.
 * setContent and resizeEvent both raise the outline again, because newly parented content is
 * stacked above it.
 */
#include "ui/workspaces/HistoryPreviewFrame.h"

#include "ui/look/PanelLook.h"

#include <QPainter>

namespace lumvar {

namespace {
/// Paints the surroundings outside the rounded shape and the outline, above the content.
class FrameOutline final : public QWidget
{
public:
    FrameOutline(const QColor &surroundings, QWidget *parent)
        : QWidget(parent)
        , m_surroundings(surroundings)
    {
        // Clicks and drags pass through the outline to the content underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        PanelLook::paintRoundedSurroundings(painter, QRectF(rect()), PanelLook::frameRadius, m_surroundings,
                                            PanelLook::hairline());
    }

private:
    QColor m_surroundings;
};
} // namespace

HistoryPreviewFrame::HistoryPreviewFrame(const QColor &surroundings, QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height-for-width lets the layout give the frame a 16:9 height for whatever width it gets.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_outline = new FrameOutline(surroundings, this);
}

void HistoryPreviewFrame::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    if (m_content) {
        m_content->hide();
        // The old content is hidden at once, and its deletion is deferred to the event loop.
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(rect());
        content->show();
    }
    // Content that was just parented here is stacked on top, so the outline must be raised again.
    m_outline->raise();
}

int HistoryPreviewFrame::heightForWidth(int width) const
{
    // Integer division rounds down: width 320 gives 180, and width 100 gives 56.
    return width * 9 / 16;
}

QSize HistoryPreviewFrame::sizeHint() const
{
    return {320, heightForWidth(320)};
}

QSize HistoryPreviewFrame::minimumSizeHint() const
{
    // A zero minimum lets the frame shrink with a narrow panel.
    return {0, 0};
}

void HistoryPreviewFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PanelLook::paintRoundedPanel(painter, QRectF(rect()), PanelLook::frameRadius, Qt::black, Qt::transparent);
}

void HistoryPreviewFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    m_outline->setGeometry(rect());
    m_outline->raise();
}

} // namespace lumvar
