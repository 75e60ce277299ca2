/*
 * Builds the Generative Extend source-clip card. A header holds a title and a clear button, and
 * the body's single grid cell stacks the placeholder, the preparing row, the loaded row and, on
 * top, the drop zone. Drops, hover changes and clear clicks go to the view model, whose change
 * signals come back to three methods: syncPreparing fills the preparing row, syncLoaded fills the
 * loaded row, and syncState chooses the visible layer and the clear button's tooltip. The
 * constructor calls all three once, so the card starts in the view model's current state.
 */
#include "ui/workspaces/SourceClipSection.h"

#include "ui/workspaces/DropPlaceholder.h"
#include "ui/workspaces/LoadedClipRow.h"
#include "ui/look/PanelLook.h"
#include "ui/workspaces/PreparingClipRow.h"
#include "ui/look/SectionLabel.h"
#include "ui/look/SymbolButton.h"
#include "workflow/FCPClipDropZone.h"
#include "workflow/GenerativeExtendViewModel.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include <algorithm>

namespace lumvar {

namespace {
DropPlaceholder::Colors placeholderColors()
{
    return {PanelLook::linkBlue(), QColor::fromRgbF(0.12f, 0.20f, 0.34f), QColor::fromRgbF(0.11f, 0.11f, 0.12f),
            PanelLook::progressBlue()};
}
} // namespace

SourceClipSection::SourceClipSection(GenerativeExtendViewModel &viewModel, QWidget *parent)
    : PanelCard(parent)
    , m_viewModel(&viewModel)
{
    contentLayout()->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new SectionLabel(QStringLiteral("Source Clip"), this), 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_clearButton = new SymbolButton(QStringLiteral("xmark.circle.fill"), PanelLook::emphasisSize,
                                     PanelLook::secondaryText(), 18, this);
    // The clear button starts hidden; syncState reveals it once there is a clip or a preparation.
    m_clearButton->hide();
    header->addWidget(m_clearButton, 0, Qt::AlignVCenter);
    contentLayout()->addLayout(header);

    // The state row and, over it, the drop zone, both in one cell of the body.
    auto *body = new QWidget(this);
    auto *layers = new QGridLayout(body);
    layers->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new DropPlaceholder(placeholderColors(), body);
    m_preparingRow = new PreparingClipRow(body);
    m_loadedRow = new LoadedClipRow(body);
    // All three rows share cell (0, 0), so the cell is sized to fit them and syncState shows one
    // at a time.
    for (QWidget *row : {static_cast<QWidget *>(m_placeholder), static_cast<QWidget *>(m_preparingRow),
                         static_cast<QWidget *>(m_loadedRow)})
        layers->addWidget(row, 0, 0);
    // A finished preparation puts the loaded row in the preparing row's place without moving
    // what lies below the card.
    m_preparingRow->setMinimumHeight(std::max(m_preparingRow->minimumHeight(), m_loadedRow->sizeHint().height()));
    m_dropZone = new FCPClipDropZone(body);
    // The Ignored policy makes the drop zone add nothing to the cell's size, so it just covers
    // whatever the rows take up.
    m_dropZone->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layers->addWidget(m_dropZone, 0, 0);
    // The drop zone sits above the rows, so drops reach it in every state.
    m_dropZone->raise();
    contentLayout()->addWidget(body);

    // The view model is held through a QPointer, so each callback does nothing once the view model
    // is gone.
    m_dropZone->setOnDrop([this](const DroppedClip &clip) {
        if (m_viewModel)
            m_viewModel->handleDrop(clip);
    });
    m_dropZone->setOnHoverChanged([this](bool hovering) {
        if (m_viewModel)
            m_viewModel->setDropTargetHighlighted(hovering);
    });
    connect(m_clearButton, &QAbstractButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->clearSourceClip();
    });

    connect(&viewModel, &GenerativeExtendViewModel::isPreparingClipChanged, this, &SourceClipSection::syncState);
    // The loaded row is refilled before syncState can reveal it, so a new clip never briefly shows
    // the old clip's text.
    connect(&viewModel, &GenerativeExtendViewModel::droppedClipChanged, this, [this] {
        syncLoaded();
        syncState();
    });
    connect(&viewModel, &GenerativeExtendViewModel::preparingClipNameChanged, this, &SourceClipSection::syncPreparing);
    connect(&viewModel, &GenerativeExtendViewModel::prepareProgressChanged, this, &SourceClipSection::syncPreparing);
    connect(&viewModel, &GenerativeExtendViewModel::droppedClipThumbnailChanged, this, &SourceClipSection::syncLoaded);
    connect(&viewModel, &GenerativeExtendViewModel::droppedClipMediaInfoChanged, this, &SourceClipSection::syncLoaded);
    connect(&viewModel, &GenerativeExtendViewModel::hostSummaryChanged, this, &SourceClipSection::syncLoaded);
    connect(&viewModel, &GenerativeExtendViewModel::isDropTargetHighlightedChanged, this, [this] {
        if (m_viewModel)
            m_placeholder->setHighlighted(m_viewModel->isDropTargetHighlighted());
    });

    // The placeholder's initial highlight comes from the view model rather than waiting for a
    // change signal.
    m_placeholder->setHighlighted(viewModel.isDropTargetHighlighted());
    syncPreparing();
    syncLoaded();
    syncState();
}

void SourceClipSection::syncState()
{
    if (!m_viewModel)
        return;
    // Preparing wins over a clip that is still loaded: a second drop hides the first clip's row
    // until its preparation ends.
    if (m_viewModel->isPreparingClip())
        m_shown = Shown::preparing;
    else if (m_viewModel->droppedClip())
        m_shown = Shown::loaded;
    else
        m_shown = Shown::empty;
    m_placeholder->setVisible(m_shown == Shown::empty);
    m_preparingRow->setVisible(m_shown == Shown::preparing);
    m_loadedRow->setVisible(m_shown == Shown::loaded);
    // The drop zone is raised again after the visibility changes, so it stays the top layer over
    // whichever row is shown.
    m_dropZone->raise();
    m_clearButton->setVisible(m_shown != Shown::empty);
    // Only the tooltip differs between the two states; either way the click calls clearSourceClip.
    m_clearButton->setToolTip(m_shown == Shown::preparing ? QStringLiteral("Cancel") : QStringLiteral("Remove clip"));
}

void SourceClipSection::syncPreparing()
{
    if (!m_viewModel)
        return;
    // "Clip" stands in until the view model knows the clip's name.
    m_preparingRow->setName(m_viewModel->preparingClipName().value_or(QStringLiteral("Clip")));
    m_preparingRow->setProgress(m_viewModel->prepareProgress());
}

void SourceClipSection::syncLoaded()
{
    if (!m_viewModel)
        return;
    // Only a present clip rewrites the name and duration; after the clip is cleared, the row keeps
    // its old text while syncState keeps it hidden.
    if (const auto &clip = m_viewModel->droppedClip())
        m_loadedRow->setClip(*clip);
    m_loadedRow->setThumbnail(m_viewModel->droppedClipThumbnail());
    m_loadedRow->setMediaInfo(m_viewModel->droppedClipMediaInfo());
    m_loadedRow->setHostSummary(m_viewModel->hostSummary());
}

} // namespace lumvar
