/*
 * Paints a fixed-size source-clip tile: always a black rounded box, and while setShowsClip is on,
 * either the thumbnail covering the box or a centred film symbol, then a white play symbol over a
 * soft black shadow. The setters only store state and schedule a repaint, and paintEvent reads
 * both on every paint.
 */
#include "ui/workspaces/ClipTile.h"

#include "ui/look/PanelLook.h"
#include "ui/look/Symbol.h"

#include <QPainter>

namespace lumvar {

namespace {
constexpr int filmSize = 20;
constexpr int playSize = 16;
constexpr int playShadowRadius = 6;

/// A soft shadow of `image`'s shape: black at `opacity`, spread by a few offset copies.
void drawShadowed(QPainter &painter, const QImage &symbol, const QImage &shadow, QPointF at)
{
    // Symbol images carry their device pixel ratio, so dividing by it gives the logical box: a
    // 40-pixel image at ratio 2 draws 20 points wide.
    const double dpr = symbol.devicePixelRatio();
    const QSizeF box(symbol.width() / dpr, symbol.height() / dpr);
    painter.save();
    // With a radius of 6 the offsets run -3, 0 and 3 on each axis, so nine faint copies overlap
    // into a blur. Save and restore drop the lowered opacity before the symbol itself is drawn
    // opaque.
    for (int dx = -playShadowRadius / 2; dx <= playShadowRadius / 2; dx += 3)
        for (int dy = -playShadowRadius / 2; dy <= playShadowRadius / 2; dy += 3) {
            painter.setOpacity(0.33 / 4);
            painter.drawImage(QRectF(at + QPointF(dx, dy), box), shadow);
        }
    painter.restore();
    painter.drawImage(QRectF(at, box), symbol);
}
} // namespace

ClipTile::ClipTile(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(size);
}

void ClipTile::setShowsClip(bool showsClip)
{
    if (m_showsClip == showsClip)
        return;
    m_showsClip = showsClip;
    update();
}

void ClipTile::setThumbnail(const std::optional<QImage> &thumbnail)
{
    // A null image counts as no thumbnail, so hasThumbnail stays false and the film symbol is
    // painted instead.
    m_thumbnail = thumbnail && !thumbnail->isNull() ? thumbnail : std::nullopt;
    update();
}

void ClipTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF bounds = QRectF(rect());
    const QPainterPath shape = PanelLook::roundedRect(bounds, PanelLook::thumbnailRadius);
    painter.fillPath(shape, Qt::black);
    if (!m_showsClip)
        return;
    const double dpr = devicePixelRatioF();
    if (m_thumbnail) {
        // Fill the tile keeping the picture's proportions; what overflows is cropped.
        const QSizeF source = m_thumbnail->size();
        // The larger ratio makes the picture cover the tile. For example, 1920 by 1080 gives
        // max(0.048, 0.05) = 0.05, so it draws at 96 by 54 and 2 points are cut from each side.
        const double scale = std::max(bounds.width() / source.width(), bounds.height() / source.height());
        const QSizeF drawn = source * scale;
        const QRectF target(bounds.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
        painter.save();
        painter.setClipPath(shape);
        painter.drawImage(target, *m_thumbnail);
        painter.restore();
    } else {
        const int box = Symbol::boxFor(filmSize);
        const QImage film = Symbol::image(QStringLiteral("film"), box, PanelLook::secondaryText(), dpr);
        painter.drawImage(QRectF(bounds.center() - QPointF(box / 2.0, box / 2.0), QSizeF(box, box)), film);
    }
    const int box = Symbol::boxFor(playSize);
    const QImage play = Symbol::image(QStringLiteral("play.fill"), box, Qt::white, dpr);
    const QImage shadow = Symbol::image(QStringLiteral("play.fill"), box, Qt::black, dpr);
    drawShadowed(painter, play, shadow, bounds.center() - QPointF(box / 2.0, box / 2.0));
}

} // namespace lumvar
