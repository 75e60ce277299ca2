/*
 * Builds the rail as a column of three workspace buttons and the account button, and keeps exactly
 * one workspace button marked as the selection. A click on a workspace button goes through
 * setSelection, which updates every workspace button's selected state and emits selectionChanged
 * only when the choice differs. The account button's credit request is passed on as the rail's own
 * signal. The first button is marked directly in the constructor to match the default selection,
 * so no signal fires while building.
 */
#include "ui/shell/IconRail.h"

#include "ui/shell/AccountRailButton.h"
#include "ui/look/PanelLook.h"
#include "ui/shell/RailIconButton.h"

#include <QPainter>
#include <QVBoxLayout>

namespace lumvar {

IconRail::IconRail(UserManager &userManager, AuthManager &authManager, AnalyticsClient &analytics, QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(railWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    // Each workspace button is as wide as the rail and carries its destination in its click
    // handler, so the rail never has to find out which button was pressed.
    auto makeButton = [this](const QString &symbol, const QString &help, WorkspaceDestination destination) {
        auto *button = new RailIconButton(symbol, help, railWidth, this);
        connect(button, &QAbstractButton::clicked, this, [this, destination] { setSelection(destination); });
        return button;
    };
    m_generativeExtend = makeButton(QStringLiteral("sparkles"), QStringLiteral("Generative Extend"),
                                    WorkspaceDestination::generativeExtend);
    m_videoGeneration =
        makeButton(QStringLiteral("film"), QStringLiteral("Video Generation"), WorkspaceDestination::videoGeneration);
    m_history = makeButton(QStringLiteral("clock"), QStringLiteral("History"), WorkspaceDestination::history);
    m_account = new AccountRailButton(userManager, authManager, analytics, this);
    connect(m_account, &AccountRailButton::buyCreditsRequested, this, &IconRail::buyCreditsRequested);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(6);
    layout->addWidget(m_generativeExtend, 0, Qt::AlignHCenter);
    layout->addWidget(m_videoGeneration, 0, Qt::AlignHCenter);
    // The expanding spacer pushes History and the account button to the bottom, with at least 8
    // points above them.
    layout->addSpacerItem(new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addWidget(m_history, 0, Qt::AlignHCenter);
    layout->addWidget(m_account, 0, Qt::AlignHCenter);

    // Marked directly rather than through setSelection: the selection already equals
    // generativeExtend, so setSelection would return early and leave the button unmarked.
    m_generativeExtend->setSelected(true);
}

void IconRail::setSelection(WorkspaceDestination destination)
{
    if (m_selection == destination)
        return;
    m_selection = destination;
    m_generativeExtend->setSelected(destination == WorkspaceDestination::generativeExtend);
    m_videoGeneration->setSelected(destination == WorkspaceDestination::videoGeneration);
    m_history->setSelected(destination == WorkspaceDestination::history);
    Q_EMIT selectionChanged(destination);
}

RailIconButton *IconRail::button(WorkspaceDestination destination) const
{
    switch (destination) {
    case WorkspaceDestination::generativeExtend:
        return m_generativeExtend;
    case WorkspaceDestination::videoGeneration:
        return m_videoGeneration;
    case WorkspaceDestination::history:
        return m_history;
    }
    return nullptr;
}

void IconRail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PanelLook::railBackground());
    // A one-pixel hairline down the right edge separates the rail from the workspace beside it.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), PanelLook::hairline());
}

} // namespace lumvar
