#pragma once

#include "ui/look/PanelCard.h"

#include <QPointer>

namespace lumvar {

class DropPlaceholder;
class FCPClipDropZone;
class GenerativeExtendViewModel;
class LoadedClipRow;
class PreparingClipRow;
class SymbolButton;

/// The source-clip card of the Generative Extend panel: empty (a drop hint), preparing (spinner
/// and progress) or loaded (the clip's details), with a drop zone over every state, so a new clip
/// can be dropped onto a loaded or preparing card too. Follows the view model's signals in place.
class SourceClipSection final : public PanelCard
{
    Q_OBJECT

public:
    enum class Shown { empty, preparing, loaded };

    explicit SourceClipSection(GenerativeExtendViewModel &viewModel, QWidget *parent = nullptr);

    [[nodiscard]] Shown shown() const { return m_shown; }
    [[nodiscard]] FCPClipDropZone *dropZone() const { return m_dropZone; }
    /// The remove (or cancel) button; hidden while the card is empty.
    [[nodiscard]] SymbolButton *clearButton() const { return m_clearButton; }
    [[nodiscard]] DropPlaceholder *placeholder() const { return m_placeholder; }
    [[nodiscard]] PreparingClipRow *preparingRow() const { return m_preparingRow; }
    [[nodiscard]] LoadedClipRow *loadedRow() const { return m_loadedRow; }

private:
    void syncState();
    void syncPreparing();
    void syncLoaded();

    QPointer<GenerativeExtendViewModel> m_viewModel;
    Shown m_shown = Shown::empty;
    SymbolButton *m_clearButton = nullptr;
    DropPlaceholder *m_placeholder = nullptr;
    PreparingClipRow *m_preparingRow = nullptr;
    LoadedClipRow *m_loadedRow = nullptr;
    FCPClipDropZone *m_dropZone = nullptr;
};

} // namespace lumvar
