#include "workflow/TimelineDragSource.h"

#include "workflow/InProcessDrag.h"

#include "log/Log.h"
#include "service/MediaProbe.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QLineF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lumvar {

namespace {
// Further than this from the press, a move is a drag rather than a shaky click.
constexpr double dragThreshold = 4.0;
constexpr double thumbnailSeconds = 0.1;

/// While one of our drags runs, no target inside this process may take it: the file is meant for
/// the host, and a text field of the panel would otherwise take it as pasted text and the drag
/// would count as accepted.
class InProcessDropRefusal final : public QObject
{
public:
    InProcessDropRefusal() { QCoreApplication::instance()->installEventFilter(this); }
    ~InProcessDropRefusal() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            if (drop->mimeData() && InProcessDrag::isMarked(*drop->mimeData())) {
                drop->setDropAction(Qt::IgnoreAction);
                drop->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

TimelineDragSource::TimelineDragSource(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void TimelineDragSource::setMediaURL(URLProvider mediaURL)
{
    m_mediaURL = std::move(mediaURL);
}

void TimelineDragSource::setOnDragStarted(std::function<void()> onDragStarted)
{
    m_onDragStarted = std::move(onDragStarted);
}

void TimelineDragSource::setOnDragEnded(std::function<void(bool)> onDragEnded)
{
    m_onDragEnded = std::move(onDragEnded);
}

void TimelineDragSource::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        // Presses anywhere on the content belong to the drag source.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout()->addWidget(content);
    }
}

void TimelineDragSource::setDragRunner(DragRunner runner)
{
    m_runner = std::move(runner);
}

TimelineDragSource::ThumbnailProvider TimelineDragSource::defaultThumbnailProvider()
{
    // Made on the main thread while the drag starts: one small frame, and the drag cannot wait.
    return [](const QString &filePath, double seconds) { return makeThumbnail(filePath, seconds); };
}

void TimelineDragSource::setThumbnailProvider(ThumbnailProvider provider)
{
    m_thumbnail = std::move(provider);
}

void TimelineDragSource::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressPosition = event->position();
    event->accept();
}

void TimelineDragSource::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressPosition)
        return;
    const QPointF press = *m_pressPosition;
    if (QLineF(press, event->position()).length() <= dragThreshold)
        return;
    m_pressPosition.reset();
    beginDrag(press, event->position());
}

void TimelineDragSource::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressPosition.reset();
    QWidget::mouseReleaseEvent(event);
}

void TimelineDragSource::beginDrag(QPointF pressPosition, QPointF currentPosition)
{
    // Asked once: the provider may copy the file afresh on every call, and a second copy would
    // replace the very file this drag carries.
    const std::optional<QUrl> url = m_mediaURL ? m_mediaURL() : std::nullopt;
    if (!url) {
        log::line("Lumvar: 找不到生成结果文件，无法开始拖拽");
        return;
    }

    auto *drag = new QDrag(this);
    auto *data = new QMimeData();
    data->setUrls({*url});
    InProcessDrag::mark(*data);
    drag->setMimeData(data);
    drag->setPixmap(makeDragImage(*url));
    // The image stays centred on the press, though the pointer has moved on since.
    const QPointF centre(dragImageSize.width() / 2.0, dragImageSize.height() / 2.0);
    drag->setHotSpot((centre + (currentPosition - pressPosition)).toPoint());

    log::line("Lumvar: 开始向 Final Cut Pro 拖拽生成结果");
    if (m_onDragStarted)
        m_onDragStarted();

    const QPointer<TimelineDragSource> self(this);
    Qt::DropAction action = Qt::IgnoreAction;
    {
        const InProcessDropRefusal refusal;
        action = m_runner(*drag);
    }
    // The drag is not deleted here: on X11 the drop returns before the target has fetched the
    // data, and Qt keeps the drag to answer that request and cleans it up itself afterwards.
    if (!self)
        return; // the panel went away during the drag

    const bool accepted = action != Qt::IgnoreAction;
    log::line("Lumvar: 拖拽结束，操作掩码: %lu，目标是否接受: %@",
              {static_cast<std::uint64_t>(action), accepted ? QStringLiteral("是") : QStringLiteral("否")});
    if (m_onDragEnded)
        m_onDragEnded(accepted);
}

QPixmap TimelineDragSource::makeDragImage(const QUrl &url) const
{
    const qreal ratio = devicePixelRatioF();
    QPixmap image(dragImageSize * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(QPointF(0, 0), QSizeF(dragImageSize));
    QPainterPath rounded;
    rounded.addRoundedRect(frame, 6, 6);
    painter.fillPath(rounded, Qt::black);

    if (m_thumbnail && url.isLocalFile()) {
        if (const auto thumbnail = m_thumbnail(url.toLocalFile(), thumbnailSeconds)) {
            painter.setOpacity(0.95);
            painter.drawImage(frame, *thumbnail);
        }
    }
    return image;
}

} // namespace lumvar
