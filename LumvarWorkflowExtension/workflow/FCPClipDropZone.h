#pragma once

#include "workflow/DroppedClip.h"

#include <QWidget>

#include <functional>

class QDropEvent;

namespace lumvar {

/// Takes a clip dragged in from the host (its XML) or from a file manager (a movie file) and
/// hands it to its owner. Lay it over the whole area that should take drops. Main thread.
class FCPClipDropZone final : public QWidget
{
    Q_OBJECT

public:
    explicit FCPClipDropZone(QWidget *parent = nullptr);

    void setOnDrop(std::function<void(const DroppedClip &)> onDrop);
    /// Told true while a drag this zone would take hovers over it, false when it leaves or drops.
    void setOnHoverChanged(std::function<void(bool)> onHoverChanged);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    [[nodiscard]] static bool isWanted(const QDropEvent &event);
    void setHover(bool hovering);

    std::function<void(const DroppedClip &)> m_onDrop;
    std::function<void(bool)> m_onHoverChanged;
};

} // namespace lumvar
