#pragma once

#include <QPointer>
#include <QWidget>

namespace lumvar {

class FailedPreview;
class GenerationPreviewing;
class SymbolButton;
class SymbolLabel;
class TimelineDragSource;
class VideoPreview;

/// The finished result looping in the frame, draggable to another application, with the drag
/// hint and a mute button that never starts a drag. Follows the view model while active.
class ResultPreview final : public QWidget
{
    Q_OBJECT

public:
    explicit ResultPreview(GenerationPreviewing &viewModel, QWidget *parent = nullptr);

    /// While inactive the player is released; active, it follows the view model's file and mute.
    void setActive(bool active);
    /// Re-reads the file and the mute setting.
    void refresh();

    [[nodiscard]] TimelineDragSource *dragSource() const { return m_dragSource; }
    [[nodiscard]] VideoPreview *video() const { return m_video; }
    [[nodiscard]] FailedPreview *missingFile() const { return m_missing; }
    [[nodiscard]] SymbolLabel *dragHint() const { return m_hint; }
    [[nodiscard]] SymbolButton *muteButton() const { return m_mute; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    /// The video, or the missing-file message when there is no file or it cannot be played.
    void showVideoOrMissing();

    QPointer<GenerationPreviewing> m_viewModel;
    bool m_active = false;
    TimelineDragSource *m_dragSource = nullptr;
    VideoPreview *m_video = nullptr;
    FailedPreview *m_missing = nullptr;
    QWidget *m_hintPill = nullptr;
    SymbolLabel *m_hint = nullptr;
    SymbolButton *m_mute = nullptr;
};

} // namespace lumvar
