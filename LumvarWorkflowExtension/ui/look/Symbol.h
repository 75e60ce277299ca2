#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

namespace lumvar {

/// The symbols the views name, drawn from the vendored icon set and tinted when drawn.
class Symbol
{
public:
    /// Whether `name` maps to an icon.
    [[nodiscard]] static bool isKnown(const QString &name);
    /// The square box, in device-independent pixels, that a symbol at text size `size` fills.
    [[nodiscard]] static int boxFor(double size);
    /// `name` drawn into a square of `box` device-independent pixels at `devicePixelRatio`,
    /// every drawn pixel in `color`. An unknown name gives a transparent image.
    [[nodiscard]] static QImage image(const QString &name, int box, const QColor &color, double devicePixelRatio);

private:
    [[nodiscard]] static QImage render(const QString &name, int box, const QColor &color, double devicePixelRatio);
};

/// One symbol at a text size, in a colour; as wide and tall as its box.
class SymbolView final : public QWidget
{
    Q_OBJECT

public:
    SymbolView(const QString &name, double size, const QColor &color, QWidget *parent = nullptr);

    void setName(const QString &name);
    void setColor(const QColor &color);
    [[nodiscard]] QString name() const { return m_name; }
    [[nodiscard]] QColor color() const { return m_color; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    double m_size = 0.0;
    QColor m_color;
};

} // namespace lumvar
