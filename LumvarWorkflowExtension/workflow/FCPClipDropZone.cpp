#include "workflow/FCPClipDropZone.h"

#include "workflow/InProcessDrag.h"

#include "log/Log.h"

#include <QDragEnterEvent>
#include <QMimeData>

#include <algorithm>

namespace lumvar {

FCPClipDropZone::FCPClipDropZone(QWidget *parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
}

void FCPClipDropZone::setOnDrop(std::function<void(const DroppedClip &)> onDrop)
{
    m_onDrop = std::move(onDrop);
}

void FCPClipDropZone::setOnHoverChanged(std::function<void(bool)> onHoverChanged)
{
    m_onHoverChanged = std::move(onHoverChanged);
}

bool FCPClipDropZone::isWanted(const QDropEvent &event)
{
    const QMimeData *data = event.mimeData();
    if (!data || !(event.possibleActions() & Qt::CopyAction))
        return false;
    // A result dragged out of our own panel must not come back in as a source clip.
    if (event.source() || InProcessDrag::isMarked(*data))
        return false;
    const QStringList offered = data->formats();
    if (std::any_of(DroppedClip::acceptedPasteboardTypes().begin(), DroppedClip::acceptedPasteboardTypes().end(),
                    [&](const QString &type) { return offered.contains(type); }))
        return true;
    // Files from a file manager; a link dragged out of a browser is a URL too, but never a clip.
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

void FCPClipDropZone::setHover(bool hovering)
{
    if (m_onHoverChanged)
        m_onHoverChanged(hovering);
}

void FCPClipDropZone::dragEnterEvent(QDragEnterEvent *event)
{
    if (!isWanted(*event)) {
        event->ignore();
        return;
    }
    setHover(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FCPClipDropZone::dragMoveEvent(QDragMoveEvent *event)
{
    if (!isWanted(*event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FCPClipDropZone::dragLeaveEvent(QDragLeaveEvent *event)
{
    setHover(false);
    event->accept();
}

void FCPClipDropZone::dropEvent(QDropEvent *event)
{
    setHover(false);
    const auto clip = isWanted(*event) ? DroppedClip::fromPasteboard(*event->mimeData()) : std::nullopt;
    if (!clip) {
        log::line("Lumvar: 无法从拖入的粘贴板解析出片段");
        event->ignore();
        return;
    }
    log::line("Lumvar: 收到拖入片段 %@", {clip->name});
    if (m_onDrop)
        m_onDrop(*clip);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace lumvar
