/*
 * Builds the History workspace as a scroll area whose list holds a spinner row, an error box with
 * a retry button, a box of job cards and an empty hint. sync shows exactly one of these four,
 * chosen from the manager's loading flag, error message and jobs. The manager's three change
 * signals all lead to sync, which first matches cards to jobs by id through syncCards and then
 * picks the Content. When the application shows the panel, a refresh starts whose CancelToken is
 * kept in m_refresh; hiding or destroying the panel cancels it, but the Try again refresh carries
 * no token and is not cancelled.
 */
#include "ui/workspaces/HistoryPanel.h"

#include "async/Spawn.h"
#include "service/JobHistoryManager.h"
#include "ui/workspaces/HistoryJobCard.h"
#include "ui/look/FocusOrder.h"
#include "ui/look/PanelHeader.h"
#include "ui/look/PanelButton.h"
#include "ui/look/PanelLook.h"
#include "ui/look/PanelScrollArea.h"
#include "ui/look/Spinner.h"

#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace lumvar {

namespace {
// padding is both the outer margin and the gap between the header and the scroll area; listSpacing
// is the gap between list items and between cards.
constexpr int padding = 16;
constexpr int listSpacing = 12;
constexpr int spinnerSide = 24;

// Plain-text format keeps error and hint text from being read as rich text; the font and colour
// come from the caller.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    PanelLook::setTextColor(*label, color);
    return label;
}

/// "Try again": a plain text button.
class TryAgainButton final : public PanelButton
{
public:
    explicit TryAgainButton(QWidget *parent)
        : PanelButton(parent)
    {
        setText(QStringLiteral("Try again"));
        setCursor(Qt::PointingHandCursor);
        setFont(PanelLook::font(PanelLook::bodySize, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor color = PanelLook::progressBlue();
        // The pressed state reuses the same blue at 60% opacity rather than a second colour.
        if (isDown())
            color.setAlphaF(0.6f);
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(rect().adjusted(ringRoom, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
        paintFocusRing(painter, 4);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The width is the text advance plus 2, plus ringRoom on each side. For example, an
        // 80-pixel advance and a 16-pixel line height give 80 + 2 + 6 = 88 by 22.
        return {metrics.horizontalAdvance(text()) + 2 + 2 * ringRoom, metrics.height() + 2 * ringRoom};
    }

private:
    // Room for the focus ring around the text.
    static constexpr int ringRoom = 3;
};
} // namespace

HistoryPanel::HistoryPanel(JobHistoryManager &manager, QWidget *parent)
    : QWidget(parent)
    , m_manager(&manager)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(padding, padding, padding, padding);
    outer->setSpacing(padding);
    new FocusOrder(this);
    outer->addWidget(new PanelHeader(QStringLiteral("History"), QStringLiteral("Your past generations will show up here."),
                                     this));

    m_scrollArea = new PanelScrollArea(this);
    auto *listWidget = new QWidget(m_scrollArea);
    m_list = new QVBoxLayout(listWidget);
    // The 8-pixel bottom margin leaves room under the last item when the list is scrolled to its
    // end.
    m_list->setContentsMargins(0, 0, 0, 8);
    m_list->setSpacing(listSpacing);

    // The spinner row, error box, cards box and empty hint are each added to the list once here;
    // after that, sync only toggles their visibility.
    m_spinnerRow = new QWidget(listWidget);
    auto *spinnerLayout = new QHBoxLayout(m_spinnerRow);
    spinnerLayout->setContentsMargins(0, 24, 0, 0);
    spinnerLayout->addWidget(new Spinner(spinnerSide, m_spinnerRow), 0, Qt::AlignHCenter);
    m_list->addWidget(m_spinnerRow);

    m_errorBox = new QWidget(listWidget);
    auto *errorLayout = new QVBoxLayout(m_errorBox);
    errorLayout->setContentsMargins(0, 8, 0, 0);
    errorLayout->setSpacing(8);
    errorLayout->addWidget(plainLabel(QStringLiteral("Couldn't load history."),
                                      PanelLook::font(PanelLook::bodySize, QFont::Medium), PanelLook::primaryText(),
                                      m_errorBox));
    m_errorMessage = plainLabel(QString(), PanelLook::font(PanelLook::statusSize), PanelLook::secondaryText(), m_errorBox);
    m_errorMessage->setWordWrap(true);
    errorLayout->addWidget(m_errorMessage);
    m_tryAgain = new TryAgainButton(m_errorBox);
    errorLayout->addWidget(m_tryAgain, 0, Qt::AlignLeft);
    m_list->addWidget(m_errorBox);
    // Not tied to the panel: the refresh runs to its end even if the panel goes.
    connect(static_cast<QAbstractButton *>(m_tryAgain), &QAbstractButton::clicked, this, [this] {
        // The manager is a QPointer, so the click does nothing once the manager is gone. The
        // refresh is handed to spawn with the manager and no CancelToken, so cancelRefresh never
        // stops it.
        if (JobHistoryManager *history = m_manager)
            spawn(history, [history] { return history->refresh(); }, "history refresh");
    });

    // Cards live in their own layout, so syncCards can reorder them by index without touching the
    // other list items.
    m_cardsBox = new QWidget(listWidget);
    m_cardsLayout = new QVBoxLayout(m_cardsBox);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(listSpacing);
    m_list->addWidget(m_cardsBox);

    m_emptyText = plainLabel(QStringLiteral("Generations from this account will appear here."),
                             PanelLook::font(PanelLook::bodySize), PanelLook::secondaryText(), listWidget);
    m_emptyText->setWordWrap(true);
    m_emptyText->setContentsMargins(0, 8, 0, 0);
    m_list->addWidget(m_emptyText);
    // The trailing stretch keeps the visible item at the top when the list is shorter than the
    // viewport.
    m_list->addStretch(1);

    m_scrollArea->setContent(listWidget);
    outer->addWidget(m_scrollArea, 1);

    // All three signals call the same sync, which recomputes everything, so the order in which
    // they arrive does not matter.
    connect(&manager, &JobHistoryManager::jobsChanged, this, &HistoryPanel::sync);
    connect(&manager, &JobHistoryManager::isLoadingChanged, this, &HistoryPanel::sync);
    connect(&manager, &JobHistoryManager::errorMessageChanged, this, &HistoryPanel::sync);
    // The first sync makes the panel match the manager's state before any signal fires.
    sync();
}

HistoryPanel::~HistoryPanel()
{
    // This stops a refresh started by showEvent from running on after the panel is gone.
    cancelRefresh();
}

std::vector<HistoryJobCard *> HistoryPanel::cards() const
{
    std::vector<HistoryJobCard *> result;
    // Entries whose card has already been deleted hold a null QPointer and are skipped.
    for (const auto &entry : m_cards)
        if (entry.second)
            result.push_back(entry.second);
    return result;
}

void HistoryPanel::sync()
{
    if (!m_manager)
        return;
    const JobHistoryManager &manager = *m_manager;
    syncCards();
    // Loading wins over every other state. An error shows the failure box only when there are no
    // jobs: with isLoading false, an error message and 3 jobs, the cards stay visible as
    // Content::jobs.
    if (manager.isLoading())
        m_content = Content::loading;
    else if (manager.errorMessage() && manager.jobs().empty())
        m_content = Content::failed;
    else if (!manager.jobs().empty())
        m_content = Content::jobs;
    else
        m_content = Content::empty;
    // The error text is refreshed even while its box is hidden, and emptied when there is no
    // error.
    m_errorMessage->setText(manager.errorMessage().value_or(QString()));
    m_spinnerRow->setVisible(m_content == Content::loading);
    m_errorBox->setVisible(m_content == Content::failed);
    m_cardsBox->setVisible(m_content == Content::jobs);
    m_emptyText->setVisible(m_content == Content::empty);
}

void HistoryPanel::syncCards()
{
    // The old entries are moved aside and m_cards is rebuilt in the manager's job order.
    std::vector<std::pair<QString, QPointer<HistoryJobCard>>> previous = std::move(m_cards);
    m_cards.clear();
    int index = 0;
    for (const HistoryJob &job : m_manager->jobs()) {
        // The job's card from before, if any: it is updated, not rebuilt.
        auto found = std::find_if(previous.begin(), previous.end(),
                                  [&](const auto &entry) { return entry.first == job.id() && entry.second; });
        HistoryJobCard *card = nullptr;
        if (found != previous.end()) {
            card = found->second;
            previous.erase(found);
            card->setJob(job);
        } else {
            card = new HistoryJobCard(job, *m_manager, m_cardsBox);
        }
        // A new card is not in the layout yet (index -1), so it is always inserted. A reused card
        // moves only when out of place: after a new job is inserted at 0, each older card already
        // sits at its new index.
        if (m_cardsLayout->indexOf(card) != index) {
            m_cardsLayout->removeWidget(card);
            m_cardsLayout->insertWidget(index, card);
        }
        m_cards.emplace_back(job.id(), card);
        ++index;
    }
    // Cards whose job is gone leave the layout and are hidden at once; deleteLater defers their
    // deletion until control returns to the event loop.
    for (auto &entry : previous) {
        if (!entry.second)
            continue;
        m_cardsLayout->removeWidget(entry.second);
        entry.second->hide();
        entry.second->deleteLater();
    }
}

void HistoryPanel::cancelRefresh()
{
    // The token is cancelled and then forgotten, so a second call does nothing.
    if (m_refresh) {
        m_refresh->cancel();
        m_refresh.reset();
    }
}

QScrollArea *HistoryPanel::scrollArea() const
{
    return m_scrollArea;
}

void HistoryPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PanelLook::panelBackground());
}

void HistoryPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows that come from the window system, such as restoring the window, do not refresh; only
    // the application showing the panel does.
    if (event->spontaneous() || !m_manager)
        return;
    // The previous token is cancelled before the new one is stored, so only the newest refresh
    // holds a live token.
    cancelRefresh();
    const CancelToken token;
    m_refresh = token;
    spawn(
        this,
        [history = m_manager, token]() -> QCoro::Task<void> {
            if (!history)
                co_return;
            QCoro::Task<void> refresh = history->refresh(token);
            co_await std::move(refresh);
        },
        "history refresh");
}

void HistoryPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide, such as minimising the window, lets the refresh finish; an application
    // hide cancels it.
    if (!event->spontaneous())
        cancelRefresh();
}

} // namespace lumvar
