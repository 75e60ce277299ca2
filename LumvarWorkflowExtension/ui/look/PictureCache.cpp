/*
 * Keeps a widget's drawing as one image at its device-pixel size, redrawing it only when the
 * widget's size or pixel ratio changes.
 */
#include "ui/look/PictureCache.h"

#include <QPainter>
#include <QWidget>

namespace lumvar {

void PictureCache::paint(QPainter &painter, const QWidget &widget, const std::function<void(QPainter &)> &draw)
{
    const qreal ratio = widget.devicePixelRatioF();
    const QSize pixels = (QSizeF(widget.size()) * ratio).toSize();
    // The null default picture matches only a zero-size widget at ratio 1, so any other first
    // paint draws.
    if (m_picture.size() != pixels || m_picture.devicePixelRatio() != ratio) {
        m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(Qt::transparent);
        QPainter picturePainter(&m_picture);
        draw(picturePainter);
    }
    painter.drawImage(QPointF(0, 0), m_picture);
}

} // namespace lumvar
