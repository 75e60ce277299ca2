/*
 * Shows one job from the history: a preview frame whose content follows the job's Look, then a
 * prompt line and a line with model, aspect and resolution. setJob picks the look through lookFor
 * and rebuilds the frame through showLook only when the look or the shown URL changes; otherwise
 * it refreshes the texts in place. A local result is wrapped in a TimelineDragSource that asks the
 * manager for an export when a drag begins. A video that reports a failure switches the card to
 * the failed look and marks its URL, so later setJob calls with that URL stay failed.
 */
#include "ui/workspaces/HistoryJobCard.h"

#include "service/JobHistoryManager.h"
#include "service/ServiceAddress.h"
#include "ui/look/ElidedLabel.h"
#include "ui/workspaces/HistoryDragHint.h"
#include "ui/workspaces/HistoryPreviewFrame.h"
#include "ui/look/LineLimitedLabel.h"
#include "ui/look/PanelLook.h"
#include "ui/look/Spinner.h"
#include "ui/look/Symbol.h"
#include "ui/preview/VideoPreview.h"
#include "workflow/TimelineDragSource.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumvar {

namespace {
constexpr int cardPadding = 10;
constexpr int cardSpacing = 8;
constexpr int hintBottomSpace = 6;
// The failure message wraps to at most three lines.
constexpr int failureLines = 3;

bool isRunning(const QString &status)
{
    // Both of these statuses show the spinner; any other status except "succeeded" ends in the
    // failed look.
    return status == QLatin1String("starting") || status == QLatin1String("processing");
}

/// The service's result address when a player may open it: the same rule as for downloads.
std::optional<QUrl> playableOutput(const HistoryJob &job)
{
    const auto &url = job.summary.outputURL;
    // An address that ServiceAddress rejects counts as no output at all, so the job falls to the
    // failed look.
    if (url && ServiceAddress::isAccepted(*url))
        return url;
    return std::nullopt;
}
} // namespace

HistoryJobCard::HistoryJobCard(const HistoryJob &job, JobHistoryManager &manager, QWidget *parent)
    : QWidget(parent)
    , m_job(job)
    , m_manager(&manager)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    layout->setSpacing(cardSpacing);
    m_frame = new HistoryPreviewFrame(PanelLook::cardFill(), this);
    layout->addWidget(m_frame);
    m_prompt = new ElidedLabel(this);
    m_prompt->setFont(PanelLook::font(PanelLook::bodySize, QFont::Medium));
    m_prompt->setColor(PanelLook::primaryText());
    layout->addWidget(m_prompt);
    m_meta = new ElidedLabel(this);
    m_meta->setFont(PanelLook::font(PanelLook::statusSize));
    m_meta->setColor(PanelLook::secondaryText());
    layout->addWidget(m_meta);

    // m_look is still empty, so this first call always builds the frame content.
    setJob(job);
}

HistoryJobCard::Look HistoryJobCard::lookFor(const HistoryJob &job)
{
    const QString &status = job.summary.status;
    if (isRunning(status))
        return Look::generating;
    if (status == QLatin1String("succeeded")) {
        // A file on disk wins over the remote address. A "succeeded" job with neither a local file
        // nor an accepted address is shown as failed.
        if (job.localURL)
            return Look::localPreview;
        if (playableOutput(job))
            return Look::remotePreview;
    }
    return Look::failed;
}

QString HistoryJobCard::metaLine(const HistoryJob &job)
{
    QStringList parts;
    if (!job.summary.modelName.isEmpty())
        parts << job.summary.modelName;
    if (job.aspectRatioLabel && !job.aspectRatioLabel->isEmpty())
        parts << *job.aspectRatioLabel;
    if (job.summary.resolution && !job.summary.resolution->isEmpty())
        parts << *job.summary.resolution;
    // Empty parts are skipped. A model "M" with only "1080p" gives "M · 1080p", and with no parts
    // at all the line is empty.
    return parts.join(QStringLiteral(" · "));
}

void HistoryJobCard::setJob(const HistoryJob &job)
{
    m_job = job;
    Look look = lookFor(job);
    std::optional<QUrl> url;
    if (look == Look::localPreview)
        url = job.localURL;
    else if (look == Look::remotePreview)
        url = playableOutput(job);
    // A URL that failed to play before keeps the failed look even though lookFor chose a preview;
    // an empty URL never matches.
    if (url && url == m_unplayableURL)
        look = Look::failed;
    // Only a change of what the preview shows rebuilds it; everything else updates in place.
    if (!m_look || look != *m_look || url != m_shownURL) {
        m_look = look;
        m_shownURL = url;
        showLook(look);
    }
    // m_failure is set only while the failed content is shown, so a new error message reaches it
    // without a rebuild.
    if (m_failure)
        m_failure->setText(failureText());

    const QString &prompt = job.summary.prompt;
    // The tooltip is built from the raw prompt, not from the "No prompt" text.
    m_prompt->setText(prompt.isEmpty() ? QStringLiteral("No prompt") : prompt);
    m_prompt->setToolTip(plainToolTip(prompt));
    const QString meta = metaLine(job);
    m_meta->setText(meta);
    m_meta->setToolTip(plainToolTip(meta));
}

VideoPreview *HistoryJobCard::videoPreview() const
{
    return m_video;
}

QString HistoryJobCard::promptText() const
{
    return m_prompt->text();
}

QString HistoryJobCard::metaText() const
{
    return m_meta->text();
}

QString HistoryJobCard::promptToolTip() const
{
    return m_prompt->toolTip();
}

QString HistoryJobCard::failureText() const
{
    const auto &error = m_job.summary.error;
    return error ? *error : QStringLiteral("Generation failed");
}

void HistoryJobCard::showLook(Look look)
{
    // These are cleared before building so the old video's status handler, which checks against
    // m_video, ignores that video, and setJob writes to no replaced label.
    m_video = nullptr;
    m_failure = nullptr;
    QWidget *content = nullptr;
    switch (look) {
    case Look::generating:
        content = makeGenerating();
        break;
    case Look::remotePreview:
        // setJob reaches the preview looks only with a URL set, so m_shownURL holds a value here.
        content = makeRemotePreview(*m_shownURL);
        break;
    case Look::localPreview:
        content = makeLocalPreview(*m_shownURL);
        break;
    case Look::failed:
        content = makeFailed();
        break;
    }
    m_frame->setContent(content);
}

QWidget *HistoryJobCard::makeGenerating()
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setSpacing(8);
    stack->addStretch(1);
    stack->addWidget(new Spinner(16, content), 0, Qt::AlignHCenter);
    auto *label = new QLabel(QStringLiteral("Generating..."), content);
    label->setTextFormat(Qt::PlainText);
    label->setFont(PanelLook::font(PanelLook::bodySize, QFont::DemiBold));
    PanelLook::setTextColor(*label, PanelLook::primaryText());
    stack->addWidget(label, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    return content;
}

QWidget *HistoryJobCard::makeRemotePreview(const QUrl &url)
{
    auto *content = new QWidget;
    auto *layers = new QGridLayout(content);
    layers->setContentsMargins(0, 0, 0, 0);
    auto *video = makeVideo(url, content);
    layers->addWidget(video, 0, 0);
    // Still on its way to the disk: no drag yet.
    auto *spinner = new Spinner(16, content);
    layers->addWidget(spinner, 0, 0, Qt::AlignCenter);
    // Both widgets share cell 0,0; raising keeps the spinner over the video.
    spinner->raise();
    // Recording the video lets its failure handler recognise it as the current one.
    m_video = video;
    return content;
}

QWidget *HistoryJobCard::makeLocalPreview(const QUrl &url)
{
    auto *source = new TimelineDragSource;
    // Asked once when a drag begins: a fresh copy under a readable name.
    source->setMediaURL([card = QPointer<HistoryJobCard>(this)]() -> std::optional<QUrl> {
        // The card or its manager may be gone by the time a drag starts; in that case no URL is
        // offered.
        if (!card || !card->m_manager)
            return std::nullopt;
        return card->m_manager->exportForDrag(card->m_job);
    });
    source->setOnDragStarted([] {});
    source->setOnDragEnded([](bool) {});

    auto *layers = new QWidget;
    auto *grid = new QGridLayout(layers);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *video = makeVideo(url, layers);
    grid->addWidget(video, 0, 0);
    // The video fills the frame; the hint floats a little above its bottom edge.
    auto *hintLayer = new QWidget(layers);
    auto *hintStack = new QVBoxLayout(hintLayer);
    hintStack->setContentsMargins(0, 0, 0, hintBottomSpace);
    hintStack->addStretch(1);
    hintStack->addWidget(new HistoryDragHint(hintLayer), 0, Qt::AlignHCenter);
    grid->addWidget(hintLayer, 0, 0);
    // The hint layer shares the video's cell and is raised to stay on top of it.
    hintLayer->raise();
    source->setContent(layers);
    m_video = video;
    return source;
}

VideoPreview *HistoryJobCard::makeVideo(const QUrl &url, QWidget *parent)
{
    auto *video = new VideoPreview(parent);
    video->setNeverHeard(true);
    connect(video, &VideoPreview::playbackStatusChanged, this, [this, video] {
        // Status changes from a replaced video, and any change that is not a failure, are ignored.
        if (video != m_video || !video->playbackStatus().failed)
            return;
        // A result that cannot play gets the look of one that cannot be shown.
        m_unplayableURL = m_shownURL;
        // m_look and m_shownURL now match what setJob will compute for that URL, so the next
        // setJob does not rebuild the failed content.
        m_look = Look::failed;
        showLook(Look::failed);
    });
    video->update(url, true, true);
    return video;
}

QWidget *HistoryJobCard::makeFailed()
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(10, 0, 10, 0);
    stack->setSpacing(6);
    stack->addStretch(1);
    stack->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 18, PanelLook::systemYellow(), content),
                     0, Qt::AlignHCenter);
    auto *text = new LineLimitedLabel(failureLines, content);
    text->setFont(PanelLook::font(PanelLook::statusSize));
    text->setColor(PanelLook::secondaryText());
    text->setText(failureText());
    stack->addWidget(text);
    stack->addStretch(1);
    // Kept so that setJob can refresh the message when the job's error changes.
    m_failure = text;
    return content;
}

void HistoryJobCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PanelLook::paintCard(painter, QRectF(rect()));
}

} // namespace lumvar
