#pragma once

#include <QImage>

#include <functional>

class QPainter;
class QWidget;

namespace lumvar {

/// What a widget draws the same way every time, kept as a picture in its device pixels. A widget
/// lying over a playing video repaints with every frame; with this it copies its picture instead
/// of shaping its text and antialiasing its shapes again each time.
class PictureCache final
{
public:
    /// Draws `widget`'s picture with `painter`, first drawing the picture with `draw` (on a
    /// transparent picture the size of the widget) when there is none for the widget's size and
    /// device pixel ratio.
    void paint(QPainter &painter, const QWidget &widget, const std::function<void(QPainter &)> &draw);

private:
    QImage m_picture;
};

} // namespace lumvar
