#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>

class QApplication;
class QPainter;
class QWidget;

namespace lumvar::PanelLook {

// Colours of the dark panel. Built where they are used; cheap value types.
[[nodiscard]] QColor panelBackground();
[[nodiscard]] QColor cardFill();
[[nodiscard]] QColor cardBorder();
[[nodiscard]] QColor hairline();
[[nodiscard]] QColor actionBlue();
[[nodiscard]] QColor controlBlue();
[[nodiscard]] QColor progressBlue();
[[nodiscard]] QColor linkBlue();
[[nodiscard]] QColor infoBlue();
[[nodiscard]] QColor warningYellow();
[[nodiscard]] QColor errorRed();
[[nodiscard]] QColor onlineGreen();
[[nodiscard]] QColor railBackground();
[[nodiscard]] QColor railAccent();
[[nodiscard]] QColor railSelectedFill();
/// The ring around a control that has the keyboard focus.
[[nodiscard]] QColor focusRing();

// Scrims laid over other content.
[[nodiscard]] QColor busyScrim();
[[nodiscard]] QColor overlayScrim();
[[nodiscard]] QColor errorScrim();

// Text colours. Secondary and tertiary are the dark scheme's hierarchical styles.
[[nodiscard]] QColor primaryText();
[[nodiscard]] QColor secondaryText();
[[nodiscard]] QColor tertiaryText();
/// A message under a title (alerts, notices).
[[nodiscard]] QColor messageText();
/// A small dismiss glyph (notices, banner).
[[nodiscard]] QColor dismissGlyph();
[[nodiscard]] QColor systemYellow();
[[nodiscard]] QColor systemRed();

// Corner radii.
inline constexpr double cardRadius = 8.0;
inline constexpr double frameRadius = 7.0;
inline constexpr double overlayRadius = 10.0;
inline constexpr double thumbnailRadius = 6.0;
inline constexpr double selectionBarRadius = 1.5;

// Type scale, in points (one point is one device-independent pixel).
inline constexpr double panelTitleSize = 15.0;
inline constexpr double panelSubtitleSize = 11.5;
inline constexpr double sectionLabelSize = 11.0;
inline constexpr double buttonTitleSize = 14.0;
inline constexpr double emphasisSize = 13.0;
inline constexpr double bodySize = 12.0;
inline constexpr double statusSize = 11.0;
inline constexpr double stateIconSize = 28.0;

/// Qt's point size that draws `size` device-independent pixels on a screen of `dpi` logical dots
/// per inch.
[[nodiscard]] double pointSizeFor(double size, double dpi);

/// The system font at `size` points of the panel's scale. The only way views size text.
[[nodiscard]] QFont font(double size, QFont::Weight weight = QFont::Normal);

/// 11 semibold, upper-cased at display only.
[[nodiscard]] QFont sectionLabelFont();
/// Option rows' labels: 12 medium (secondary).
[[nodiscard]] QFont rowLabelFont();

/// A rounded rectangle; continuous corners are approximated by circular ones.
[[nodiscard]] QPainterPath roundedRect(const QRectF &rect, double radius);
/// The card look: `cardFill` inside `cardRadius` corners with a hairline `cardBorder`.
void paintCard(QPainter &painter, const QRectF &bounds);
/// `fill` inside `radius` corners with a 1-pt `border` half a pixel in, so all four sides show.
void paintRoundedPanel(QPainter &painter, const QRectF &bounds, double radius, const QColor &fill,
                       const QColor &border);
/// What lies outside `radius` corners painted `surroundings`, and the border `paintRoundedPanel`
/// draws, the inside left as it is: a frame drawn over the content it rounds.
void paintRoundedSurroundings(QPainter &painter, const QRectF &bounds, double radius, const QColor &surroundings,
                              const QColor &border);

/// Makes `widget` draw its text in `color`.
void setTextColor(QWidget &widget, const QColor &color);

/// Fusion, the dark palette and the panel's font for the whole application.
void install(QApplication &app);

} // namespace lumvar::PanelLook
