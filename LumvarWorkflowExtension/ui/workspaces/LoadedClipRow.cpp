/*
 * Lays out the loaded clip as a tile showing the clip beside a column of its name, its duration, a
 * track summary line and the host summary line. Each setter is called on its own as its value
 * arrives and touches only its own widget, and lines() reads back whatever is shown at that
 * moment.
 */
#include "ui/workspaces/LoadedClipRow.h"

#include "ui/workspaces/ClipTile.h"
#include "ui/look/ElidedLabel.h"
#include "ui/look/PanelLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lumvar {

LoadedClipRow::LoadedClipRow(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_tile = new ClipTile(this);
    m_tile->setShowsClip(true);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_name = new ElidedLabel(this);
    m_name->setFont(PanelLook::font(PanelLook::emphasisSize, QFont::DemiBold));
    m_name->setColor(PanelLook::primaryText());
    column->addWidget(m_name);
    m_duration = new QLabel(this);
    m_duration->setTextFormat(Qt::PlainText);
    m_duration->setFont(PanelLook::font(PanelLook::bodySize));
    PanelLook::setTextColor(*m_duration, PanelLook::secondaryText());
    column->addWidget(m_duration);
    m_mediaInfo = new ElidedLabel(this);
    m_mediaInfo->setFont(PanelLook::font(PanelLook::statusSize, QFont::Medium));
    m_mediaInfo->setColor(PanelLook::linkBlue());
    // The track line arrives a moment after the clip; its place is kept so the row does not grow
    // under the pointer when it does.
    QSizePolicy keepsPlace = m_mediaInfo->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    m_mediaInfo->setSizePolicy(keepsPlace);
    m_mediaInfo->hide();
    column->addWidget(m_mediaInfo);
    m_hostSummary = new ElidedLabel(this);
    m_hostSummary->setFont(PanelLook::font(10));
    m_hostSummary->setColor(PanelLook::tertiaryText());
    column->addWidget(m_hostSummary);
    // The column's stretch factor of 1 gives it the remaining width, so the elided labels shorten
    // while the tile keeps its size.
    row->addLayout(column, 1);
}

void LoadedClipRow::setClip(const DroppedClip &clip)
{
    m_name->setText(clip.name);
    // The duration line is always prefixed with "Duration ".
    m_duration->setText(QStringLiteral("Duration ") + clip.durationText());
}

void LoadedClipRow::setThumbnail(const std::optional<QImage> &thumbnail)
{
    m_tile->setThumbnail(thumbnail);
}

void LoadedClipRow::setMediaInfo(const std::optional<VideoTrackInfo> &mediaInfo)
{
    // With no info the text is emptied and the line hidden; its height stays reserved because of
    // the retain-size policy set in the constructor.
    m_mediaInfo->setText(mediaInfo ? mediaInfo->summary() : QString());
    m_mediaInfo->setVisible(mediaInfo.has_value());
}

void LoadedClipRow::setHostSummary(const QString &summary)
{
    m_hostSummary->setText(summary);
}

QStringList LoadedClipRow::lines() const
{
    QStringList result{m_name->text(), m_duration->text()};
    // isHidden is used rather than isVisible, so the track line is counted even while the row or
    // its card is off screen.
    if (!m_mediaInfo->isHidden())
        result << m_mediaInfo->text();
    result << m_hostSummary->text();
    return result;
}

} // namespace lumvar
