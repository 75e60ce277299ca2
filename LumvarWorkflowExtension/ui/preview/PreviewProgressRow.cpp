/*
 * Builds the preview's status row: the source-lock label pinned left and the status label pushed
 * right by a stretch, both in one medium status font and the secondary colour.
 */
#include "ui/preview/PreviewProgressRow.h"

#include "ui/look/PanelLook.h"
#include "ui/look/SymbolLabel.h"

#include <QHBoxLayout>

namespace lumvar {

PreviewProgressRow::PreviewProgressRow(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QFont font = PanelLook::font(PanelLook::statusSize, QFont::Medium);
    m_lock = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Source locked"), font,
                             PanelLook::secondaryText(), 4, this);
    m_status = new SymbolLabel({}, {}, font, PanelLook::secondaryText(), 4, this);
    row->addWidget(m_lock);
    row->addStretch(1);
    row->addWidget(m_status);
    // Starts as Pending with the lock hidden; the owner switches on whatever applies.
    setCanInsert(false);
    setShowsSourceLock(false);
}

void PreviewProgressRow::setCanInsert(bool canInsert)
{
    // Symbol and title change together: bolt with Ready when inserting is possible, hourglass with
    // Pending otherwise.
    m_status->setSymbol(canInsert ? QStringLiteral("bolt.fill") : QStringLiteral("hourglass"));
    m_status->setTitle(canInsert ? QStringLiteral("Ready") : QStringLiteral("Pending"));
}

void PreviewProgressRow::setShowsSourceLock(bool shows)
{
    m_lock->setVisible(shows);
}

} // namespace lumvar
