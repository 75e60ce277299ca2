#pragma once

#include "workflow/DragRunner.h"

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace lumvar {

/// Wraps any content so that pressing on it and moving more than 4 points drags a local file
/// out of the panel, with a small thumbnail as the drag image, and reports whether the drop was
/// taken. The content itself never sees the mouse. Main thread.
class TimelineDragSource final : public QWidget
{
    Q_OBJECT

public:
    using URLProvider = std::function<std::optional<QUrl>()>;
    using ThumbnailProvider = std::function<std::optional<QImage>(const QString &filePath, double seconds)>;

    static constexpr QSize dragImageSize{120, 68};

    explicit TimelineDragSource(QWidget *parent = nullptr);

    /// Asked once when a drag starts; the URL it gives is what the drag carries.
    void setMediaURL(URLProvider mediaURL);
    void setOnDragStarted(std::function<void()> onDragStarted);
    /// Told whether the drop target took the file, when the drag ends.
    void setOnDragEnded(std::function<void(bool accepted)> onDragEnded);
    /// Shows `content` (taking ownership), replacing earlier content.
    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const { return m_content; }

    void setDragRunner(DragRunner runner);
    /// Where the drag image's frame comes from.
    void setThumbnailProvider(ThumbnailProvider provider);
    /// A frame decoded from the file itself.
    [[nodiscard]] static ThumbnailProvider defaultThumbnailProvider();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void beginDrag(QPointF pressPosition, QPointF currentPosition);
    [[nodiscard]] QPixmap makeDragImage(const QUrl &url) const;

    URLProvider m_mediaURL;
    std::function<void()> m_onDragStarted;
    std::function<void(bool)> m_onDragEnded;
    DragRunner m_runner = systemDragRunner();
    ThumbnailProvider m_thumbnail = defaultThumbnailProvider();
    QPointer<QWidget> m_content;
    /// The press that may turn into a drag; cleared when the drag starts, so one press makes at
    /// most one drag.
    std::optional<QPointF> m_pressPosition;
};

} // namespace lumvar
