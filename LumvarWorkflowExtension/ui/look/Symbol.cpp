#include "ui/look/Symbol.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// The resource lives in a static library: nothing references it, so it is registered by hand.
static void registerIconResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace lumvar {

namespace {
struct RenderedKey
{
    QString name;
    int box = 0;
    QRgb color = 0;
    double ratio = 1;

    friend bool operator==(const RenderedKey &, const RenderedKey &) = default;
    friend size_t qHash(const RenderedKey &key, size_t seed = 0)
    {
        return qHashMulti(seed, key.name, key.box, key.color, key.ratio);
    }
};

struct IconFile
{
    const char *file;
    /// Solid shapes: the outline icon's closed paths are filled too.
    bool filled = false;
};

/// Each symbol name the views use and the icon that stands for it.
const QHash<QString, IconFile> &iconTable()
{
    static const QHash<QString, IconFile> table{
        {QStringLiteral("arrow.counterclockwise"), {"rotate-ccw"}},
        {QStringLiteral("arrow.down.app.fill"), {"square-arrow-down"}},
        {QStringLiteral("arrow.up.right"), {"arrow-up-right"}},
        {QStringLiteral("bolt.fill"), {"zap", true}},
        {QStringLiteral("checkmark.circle.fill"), {"circle-check"}},
        {QStringLiteral("clock"), {"clock"}},
        {QStringLiteral("exclamationmark.triangle"), {"triangle-alert"}},
        {QStringLiteral("exclamationmark.triangle.fill"), {"triangle-alert"}},
        {QStringLiteral("film"), {"film"}},
        {QStringLiteral("film.stack"), {"clapperboard"}},
        {QStringLiteral("hand.draw"), {"hand-grab"}},
        {QStringLiteral("hourglass"), {"hourglass"}},
        {QStringLiteral("info.circle.fill"), {"info"}},
        {QStringLiteral("play.fill"), {"play", true}},
        {QStringLiteral("power"), {"power"}},
        {QStringLiteral("sparkles"), {"sparkles"}},
        {QStringLiteral("speaker.slash.fill"), {"volume-x"}},
        {QStringLiteral("speaker.wave.2.fill"), {"volume-2"}},
        {QStringLiteral("square.and.arrow.down.on.square"), {"import"}},
        {QStringLiteral("xmark"), {"x"}},
        {QStringLiteral("xmark.circle.fill"), {"circle-x"}},
        {QStringLiteral("xmark.octagon.fill"), {"octagon-x"}},
    };
    return table;
}

/// The icon's SVG with an opaque colour: the colour itself is replaced when tinting.
QByteArray iconData(const IconFile &icon)
{
    registerIconResources();
    QFile file(QStringLiteral(":/lumvar/icons/%1.svg").arg(QLatin1String(icon.file)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    data.replace("currentColor", "#ffffff");
    if (icon.filled)
        data.replace("fill=\"none\"", "fill=\"#ffffff\"");
    return data;
}
} // namespace

bool Symbol::isKnown(const QString &name)
{
    return iconTable().contains(name);
}

int Symbol::boxFor(double size)
{
    // The icons leave a twelfth of their box empty on each side; a symbol's glyph is about as
    // tall as the text size.
    return int(std::lround(size * 1.2));
}

QImage Symbol::image(const QString &name, int box, const QColor &color, double devicePixelRatio)
{
    // Rendering the vector icon took a good part of every repaint of a panel full of symbols;
    // the few sizes and colours in use are kept rendered.
    static QHash<RenderedKey, QImage> rendered;
    const RenderedKey key{name, box, color.rgba(), devicePixelRatio};
    if (const auto found = rendered.constFind(key); found != rendered.cend())
        return *found;
    QImage image = render(name, box, color, devicePixelRatio);
    if (rendered.size() > 512)
        rendered.clear();
    rendered.insert(key, image);
    return image;
}

QImage Symbol::render(const QString &name, int box, const QColor &color, double devicePixelRatio)
{
    const int pixels = std::max(1, int(std::ceil(box * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    const auto icon = iconTable().constFind(name);
    if (icon == iconTable().cend())
        return image;

    static QHash<QString, QByteArray> cache;
    auto data = cache.constFind(name);
    if (data == cache.cend())
        data = cache.insert(name, iconData(*icon));

    QSvgRenderer renderer(*data);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, box, box));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, box, box), color);
    return image;
}

SymbolView::SymbolView(const QString &name, double size, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_size(size)
    , m_color(color)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    update();
}

void SymbolView::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

QSize SymbolView::sizeHint() const
{
    const int box = Symbol::boxFor(m_size);
    return {box, box};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int box = Symbol::boxFor(m_size);
    const QImage symbol = Symbol::image(m_name, box, m_color, devicePixelRatioF());
    painter.drawImage(QPointF((width() - box) / 2.0, (height() - box) / 2.0), symbol);
}

} // namespace lumvar
