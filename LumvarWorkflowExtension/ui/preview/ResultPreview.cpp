#include "ui/preview/ResultPreview.h"

#include "ui/preview/FailedPreview.h"
#include "ui/look/PanelLook.h"
#include "ui/look/SymbolButton.h"
#include "ui/look/SymbolLabel.h"
#include "ui/preview/VideoPreview.h"

#include "workflow/GenerationPreviewing.h"
#include "workflow/TimelineDragSource.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace lumvar {

namespace {
constexpr int edgeInset = 8;
constexpr int muteSide = 28;

/// A capsule on the overlay scrim behind its content.
class Pill final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(PanelLook::roundedRect(QRectF(rect()), height() / 2.0), PanelLook::overlayScrim());
    }
};

/// What the drag source shows: the video (or the missing-file message) with the drag hint
/// 8 pt above its bottom edge. The two pages switch inside a layer of their own, below the
/// hint: a stacked layout raises the page it turns to over that page's siblings, so pages that
/// were the hint's siblings would cover it.
class ResultSurface final : public QWidget
{
public:
    ResultSurface(QWidget *hint, QWidget *parent)
        : QWidget(parent)
        , m_pages(new QWidget(this))
        , m_hint(hint)
    {
        auto *fill = new QVBoxLayout(this);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(m_pages);
        // Made a child after the pages' layer, so it is drawn above it.
        m_hint->setParent(this);
    }

    /// Where the pages go, under a stacked layout.
    [[nodiscard]] QWidget *pages() const { return m_pages; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        const QSize size = m_hint->sizeHint();
        m_hint->setGeometry((width() - size.width()) / 2, height() - edgeInset - size.height(), size.width(),
                            size.height());
        QWidget::resizeEvent(event);
    }

private:
    QWidget *m_pages;
    QWidget *m_hint;
};
} // namespace

ResultPreview::ResultPreview(GenerationPreviewing &viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(&viewModel)
{
    m_hintPill = new Pill;
    auto *pillLayout = new QHBoxLayout(m_hintPill);
    pillLayout->setContentsMargins(10, 6, 10, 6);
    m_hint = new SymbolLabel(QStringLiteral("hand.draw"), QStringLiteral("Drag result back to your timeline"),
                             PanelLook::font(PanelLook::statusSize, QFont::DemiBold), PanelLook::primaryText(), 6,
                             m_hintPill);
    pillLayout->addWidget(m_hint);

    auto *surface = new ResultSurface(m_hintPill, nullptr);
    auto *layers = new QStackedLayout(surface->pages());
    m_video = new VideoPreview(surface->pages());
    m_missing = new FailedPreview(QStringLiteral("Generated video is missing."), surface->pages());
    layers->addWidget(m_video);
    layers->addWidget(m_missing);

    m_dragSource = new TimelineDragSource(this);
    m_dragSource->setContent(surface);
    QPointer<GenerationPreviewing> guarded = m_viewModel;
    m_dragSource->setMediaURL([guarded]() -> std::optional<QUrl> {
        if (!guarded)
            return std::nullopt;
        return guarded->dragExportURL();
    });
    m_dragSource->setOnDragStarted([] {});
    m_dragSource->setOnDragEnded([guarded](bool accepted) {
        if (guarded)
            guarded->resultDragEnded(accepted);
    });

    // A sibling above the drag source, so a click on it never starts a drag.
    m_mute = new SymbolButton(QStringLiteral("speaker.wave.2.fill"), PanelLook::statusSize, PanelLook::primaryText(),
                              muteSide, this);
    m_mute->setCircleColor(PanelLook::overlayScrim());
    connect(m_mute, &QAbstractButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->togglePreviewMute();
    });

    connect(&viewModel, &GenerationPreviewing::generatedMediaURLChanged, this, &ResultPreview::refresh);
    connect(&viewModel, &GenerationPreviewing::isPreviewMutedChanged, this, &ResultPreview::refresh);
    connect(m_video, &VideoPreview::playbackStatusChanged, this, &ResultPreview::showVideoOrMissing);
    refresh();
}

void ResultPreview::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    refresh();
}

void ResultPreview::refresh()
{
    if (!m_viewModel)
        return;
    const bool muted = m_viewModel->isPreviewMuted();
    m_mute->setSymbol(muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"));
    const QString tip = muted ? QStringLiteral("Unmute preview") : QStringLiteral("Mute preview");
    m_mute->setToolTip(tip);
    m_mute->setAccessibleName(tip);

    const std::optional<QUrl> url = m_active ? m_viewModel->generatedMediaURL() : std::nullopt;
    m_video->update(url, true, muted);
    showVideoOrMissing();
}

void ResultPreview::showVideoOrMissing()
{
    if (!m_viewModel)
        return;
    const bool playable = m_viewModel->generatedMediaURL() && !m_video->playbackStatus().failed;
    auto *layers = static_cast<QStackedLayout *>(m_video->parentWidget()->layout());
    layers->setCurrentWidget(playable ? static_cast<QWidget *>(m_video) : m_missing);
}

void ResultPreview::resizeEvent(QResizeEvent *event)
{
    m_dragSource->setGeometry(rect());
    m_mute->move(width() - edgeInset - muteSide, height() - edgeInset - muteSide);
    m_mute->raise();
    QWidget::resizeEvent(event);
}

} // namespace lumvar
