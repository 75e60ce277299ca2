/*
 * Defines the dark panel's colours, type scale, fonts and rounded shapes, and installs them for
 * the whole application. Colours are built on each call from fixed components; fonts turn the
 * panel's pixel sizes into Qt point sizes for the primary screen. Rounded panels and their
 * surroundings go through paintSliced, which renders one small tile per shape, colour and pixel
 * ratio, caches it, and stretches it over the bounds, or draws the whole path when slicing cannot
 * apply.
 */
#include "ui/look/PanelLook.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace lumvar::PanelLook {

namespace {
QColor rgb(double r, double g, double b, double a = 1.0)
{
    // QColor::fromRgbF takes floats, so each component is narrowed here; all run from 0 to 1.
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QColor white(double opacity)
{
    return rgb(1.0, 1.0, 1.0, opacity);
}

const QString fontFamily = QStringLiteral("Inter");
} // namespace

QColor panelBackground() { return rgb(0.10, 0.10, 0.11); }
QColor cardFill() { return rgb(0.14, 0.14, 0.15); }
QColor cardBorder() { return white(0.07); }
QColor hairline() { return white(0.08); }
QColor actionBlue() { return rgb(0.12, 0.38, 0.95); }
QColor controlBlue() { return rgb(0.23, 0.50, 1.0); }
QColor progressBlue() { return rgb(0.34, 0.62, 1.0); }
QColor linkBlue() { return rgb(0.47, 0.68, 1.0); }
QColor focusRing() { return linkBlue(); }
QColor infoBlue() { return rgb(0.45, 0.72, 1.0); }
QColor warningYellow() { return rgb(0.98, 0.78, 0.28); }
QColor errorRed() { return rgb(0.92, 0.38, 0.38); }
QColor onlineGreen() { return rgb(0.24, 0.78, 0.48); }
QColor railBackground() { return rgb(39.0 / 255, 39.0 / 255, 39.0 / 255); }
QColor railAccent() { return rgb(63.0 / 255, 107.0 / 255, 1.0); }
QColor railSelectedFill() { return rgb(63.0 / 255, 107.0 / 255, 1.0, 0.16); }

QColor busyScrim() { return rgb(0, 0, 0, 0.35); }
QColor overlayScrim() { return rgb(0, 0, 0, 0.55); }
QColor errorScrim()
{
    QColor red = systemRed();
    red.setAlphaF(0.85f);
    return red;
}

QColor primaryText() { return white(1.0); }
// The dark scheme's secondary and tertiary label colours.
QColor secondaryText() { return white(0.55); }
QColor tertiaryText() { return white(0.25); }
QColor messageText() { return white(0.78); }
QColor dismissGlyph() { return white(0.55); }
QColor systemYellow() { return rgb(1.0, 0.84, 0.04); }
QColor systemRed() { return rgb(1.0, 0.27, 0.23); }

double pointSizeFor(double size, double dpi)
{
    // A point is 1/72 inch, so 12 pixels at 96 dpi become 12 × 72 / 96 = 9 points. A dpi of zero
    // or less leaves the size unchanged.
    return dpi > 0 ? size * 72.0 / dpi : size;
}

QFont font(double size, QFont::Weight weight)
{
    QFont result(fontFamily);
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen, 96 dpi is assumed.
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    result.setPointSizeF(pointSizeFor(size, dpi));
    result.setWeight(weight);
    return result;
}

QFont sectionLabelFont()
{
    QFont result = font(sectionLabelSize, QFont::DemiBold);
    // Capitalization is applied while drawing, so the label's text keeps its case.
    result.setCapitalization(QFont::AllUppercase);
    return result;
}

QFont rowLabelFont()
{
    return font(bodySize, QFont::Medium);
}

QPainterPath roundedRect(const QRectF &rect, double radius)
{
    QPainterPath path;
    // The radius is clamped to half the shorter side: a rectangle 10 high with radius 8 gets
    // radius 5, its ends fully round.
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

void paintCard(QPainter &painter, const QRectF &bounds)
{
    paintRoundedPanel(painter, bounds, cardRadius, cardFill(), cardBorder());
}

namespace {
void drawBorder(QPainter &painter, const QRectF &bounds, double radius, const QColor &border)
{
    // A 1-pt stroke centred on the edge would lose its outer half to the widget's bounds; half a
    // pixel in, it shows whole on all four sides.
    painter.setPen(QPen(border, 1.0));
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks with the inset so the stroke stays concentric with the filled outline.
    painter.drawPath(roundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
}

// What a sliced tile holds: a filled panel, or the surroundings of one (its inside left clear).
enum class TileKind { panel, surroundings };

void drawRounded(QPainter &painter, TileKind kind, const QRectF &bounds, double radius, const QColor &colour,
                 const QColor &border)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (kind == TileKind::panel) {
        painter.fillPath(roundedRect(bounds, radius), colour);
    } else {
        // The rectangle and the rounded shape in one path, filled where only one of them is.
        QPainterPath outside = roundedRect(bounds, radius);
        outside.addRect(bounds);
        // Only the corner pieces between the curve and the square corners get colour; the inside
        // stays untouched for whatever lies beneath.
        outside.setFillRule(Qt::OddEvenFill);
        painter.fillPath(outside, colour);
    }
    drawBorder(painter, bounds, radius, border);
    painter.restore();
}

// Identifies one cached tile. Colours are compared as QRgb values, and the pixel ratio is part of
// the key because the tile is rendered in device pixels.
struct PanelTileKey
{
    TileKind kind = TileKind::panel;
    double radius = 0;
    QRgb colour = 0;
    QRgb border = 0;
    qreal ratio = 1;

    friend bool operator==(const PanelTileKey &, const PanelTileKey &) = default;
    friend size_t qHash(const PanelTileKey &key, size_t seed = 0)
    {
        return qHashMulti(seed, int(key.kind), key.radius, key.colour, key.border, key.ratio);
    }
};

void paintSliced(QPainter &painter, TileKind kind, const QRectF &bounds, double radius, const QColor &colour,
                 const QColor &border)
{
    // Every card and frame repaints under or over the widgets it holds (a playing video, a ticking
    // percentage), and antialiasing the whole outline each time took most of a repaint. Only the
    // corners are curved: they come from a small rendered tile, and the straight edges are the
    // tile's middle column and row stretched, which are the same pixels the path gives.
    const int corner = int(std::ceil(radius)) + 1;
    const int tile = 2 * corner + 1;
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Slicing needs a painter that only translates, bounds on whole pixels, a whole-number pixel
    // ratio and room for the tile both ways, so the pieces meet on whole device pixels; anything
    // else is drawn in full.
    const bool sliceable = painter.transform().type() <= QTransform::TxTranslate && bounds == QRectF(bounds.toRect()) &&
                           ratio == std::round(ratio) && bounds.width() >= tile && bounds.height() >= tile;
    if (!sliceable) {
        drawRounded(painter, kind, bounds, radius, colour, border);
        return;
    }

    static QHash<PanelTileKey, QImage> tiles;
    const PanelTileKey key{kind, radius, colour.rgba(), border.rgba(), ratio};
    auto found = tiles.constFind(key);
    if (found == tiles.cend()) {
        // The image is tile × ratio device pixels, drawn in logical units through its pixel ratio.
        QImage image(QSize(tile, tile) * int(ratio), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter tilePainter(&image);
        drawRounded(tilePainter, kind, QRectF(0, 0, tile, tile), radius, colour, border);
        tilePainter.end();
        found = tiles.insert(key, image);
    }
    const QImage &image = *found;

    const double c = corner;
    const double x = bounds.left();
    const double y = bounds.top();
    const double w = bounds.width();
    const double h = bounds.height();
    const double r = ratio;
    // Copies a tile rectangle, given in logical units and scaled here to device pixels, into a
    // target inside bounds.
    auto piece = [&](const QRectF &target, double sx, double sy, double sw, double sh) {
        painter.drawImage(target, image, QRectF(sx * r, sy * r, sw * r, sh * r));
    };
    // Column and row c are the tile's one-pixel straight middle; far, at c + 1, is where the right
    // and bottom corners begin.
    const double far = c + 1;
    piece(QRectF(x, y, c, c), 0, 0, c, c);
    piece(QRectF(x + w - c, y, c, c), far, 0, c, c);
    piece(QRectF(x, y + h - c, c, c), 0, far, c, c);
    piece(QRectF(x + w - c, y + h - c, c, c), far, far, c, c);
    // Each edge stretches that middle column or row: on a panel 100 wide with corner 9, the top
    // edge is 82 wide, all drawn from one source column.
    piece(QRectF(x + c, y, w - 2 * c, c), c, 0, 1, c);
    piece(QRectF(x + c, y + h - c, w - 2 * c, c), c, far, 1, c);
    piece(QRectF(x, y + c, c, h - 2 * c), 0, c, c, 1);
    piece(QRectF(x + w - c, y + c, c, h - 2 * c), far, c, c, 1);
    // Surroundings leave the middle as it is, so the content there shows.
    if (kind == TileKind::panel)
        painter.fillRect(QRectF(x + c, y + c, w - 2 * c, h - 2 * c), colour);
}
} // namespace

void paintRoundedPanel(QPainter &painter, const QRectF &bounds, double radius, const QColor &fill,
                       const QColor &border)
{
    paintSliced(painter, TileKind::panel, bounds, radius, fill, border);
}

void paintRoundedSurroundings(QPainter &painter, const QRectF &bounds, double radius, const QColor &surroundings,
                              const QColor &border)
{
    paintSliced(painter, TileKind::surroundings, bounds, radius, surroundings, border);
}

void setTextColor(QWidget &widget, const QColor &color)
{
    // Sets the roles labels, text inputs and buttons draw their text with, in every colour group,
    // on a copy of the widget's palette.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

void install(QApplication &app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QPalette palette;
    const QColor text = primaryText();
    palette.setColor(QPalette::Window, panelBackground());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, rgb(0.08, 0.08, 0.09));
    palette.setColor(QPalette::AlternateBase, cardFill());
    palette.setColor(QPalette::ToolTipBase, rgb(0.18, 0.18, 0.19));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, tertiaryText());
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, rgb(0.20, 0.20, 0.21));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, systemRed());
    palette.setColor(QPalette::Link, linkBlue());
    palette.setColor(QPalette::Highlight, controlBlue());
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::Light, rgb(0.30, 0.30, 0.31));
    palette.setColor(QPalette::Midlight, rgb(0.24, 0.24, 0.25));
    palette.setColor(QPalette::Mid, rgb(0.16, 0.16, 0.17));
    palette.setColor(QPalette::Dark, rgb(0.06, 0.06, 0.07));
    palette.setColor(QPalette::Shadow, rgb(0, 0, 0));
    // These must follow the all-group settings above, which would otherwise overwrite the dimmed
    // disabled text.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, tertiaryText());
    app.setPalette(palette);
    app.setFont(font(bodySize));
}

} // namespace lumvar::PanelLook
