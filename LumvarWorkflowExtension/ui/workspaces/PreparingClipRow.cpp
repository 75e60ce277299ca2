/*
 * Builds the row shown while a dropped clip is prepared: a clip tile with a centred spinner, then
 * a column with the name, a fixed "Preparing…" line and a progress bar. Stretches above and below
 * centre the column vertically. Every progress value goes through setProgress, which keeps the bar
 * at or above minimumShownProgress.
 */
#include "ui/workspaces/PreparingClipRow.h"

#include "ui/workspaces/ClipTile.h"
#include "ui/look/ElidedLabel.h"
#include "ui/look/LinearProgressBar.h"
#include "ui/look/PanelLook.h"
#include "ui/look/Spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace lumvar {

PreparingClipRow::PreparingClipRow(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The row never gets shorter than the tile beside it.
    setMinimumHeight(ClipTile::size.height());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto *tile = new ClipTile(this);
    auto *tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new Spinner(16, tile), 0, Qt::AlignCenter);
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    // Centred when the row is given more height than its lines need.
    column->addStretch(1);
    m_name = new ElidedLabel(this);
    m_name->setFont(PanelLook::font(PanelLook::emphasisSize, QFont::DemiBold));
    m_name->setColor(PanelLook::primaryText());
    column->addWidget(m_name);
    auto *status = new QLabel(QStringLiteral("Preparing…"), this);
    status->setTextFormat(Qt::PlainText);
    status->setFont(PanelLook::font(PanelLook::bodySize));
    PanelLook::setTextColor(*status, PanelLook::secondaryText());
    column->addWidget(status);
    m_bar = new LinearProgressBar(PanelLook::progressBlue(), this);
    column->addWidget(m_bar);
    column->addStretch(1);
    row->addLayout(column, 1);
    // The bar starts at the minimum rather than empty.
    setProgress(0);
}

void PreparingClipRow::setName(const QString &name)
{
    m_name->setText(name);
}

QString PreparingClipRow::name() const
{
    return m_name->text();
}

void PreparingClipRow::setProgress(double progress)
{
    // NaN shows the minimum, and other values are clamped to the range from minimumShownProgress
    // to 1: 0 becomes 0.02, 0.5 stays 0.5, and 1.4 becomes 1.
    m_bar->setValue(std::isnan(progress) ? minimumShownProgress : std::clamp(progress, minimumShownProgress, 1.0));
}

double PreparingClipRow::shownProgress() const
{
    return m_bar->value();
}

} // namespace lumvar
