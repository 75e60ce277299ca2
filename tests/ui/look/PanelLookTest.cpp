/*
 * Checks the panel's look: a card's layout and outline, rounded panels and frames against an
 * antialiased reference path, corner cutting against clipping, the shimmer against stripes drawn
 * one by one, the scroll area's column and minimum width, section labels, font sizes and symbol
 * tinting. Each picture test paints the same thing two ways on identical canvases and compares
 * them with largestDifference, allowing a per-channel difference of at most 2. Each test builds
 * its own widgets; no state is shared between tests.
 */
#include "ui/look/PanelCard.h"
#include "ui/look/PanelLook.h"
#include "ui/look/PanelScrollArea.h"
#include "ui/look/RoundedCorners.h"
#include "ui/look/SectionLabel.h"
#include "ui/preview/ShimmerStripes.h"
#include "ui/look/Symbol.h"

#include <QFontInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;

namespace {

TEST(PanelLookTest, CardSpansTheWidthWithContentTwelveInFromTheLeadingEdge)
{
    QWidget panel;
    auto *layout = new QVBoxLayout(&panel);
    // Without margins the card gets the panel's whole width of 600.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *card = new PanelCard(&panel);
    auto *label = new QLabel(u"Short"_s, card);
    card->contentLayout()->addWidget(label, 0, Qt::AlignLeft);
    layout->addWidget(card);
    panel.resize(600, 200);
    panel.show();
    EXPECT_EQ(card->width(), 600);
    // The label sits 12 in from both the left and the top edge of the card.
    EXPECT_EQ(label->pos(), QPoint(12, 12));
}

TEST(PanelLookTest, CardOutlineShowsOnAllFourSides)
{
    PanelCard card;
    card.resize(200, 100);
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    // A black start means any pixel the card leaves unpainted stays black, which the
    // rounded-corner check below relies on.
    image.fill(Qt::black);
    card.render(&image, {}, {}, QWidget::DrawChildren);
    const QColor fill = PanelLook::cardFill();
    const QColor inside = image.pixelColor(100, 50);
    // Only red is compared; the centre pixel carries the bare fill.
    EXPECT_EQ(inside.red(), fill.red());
    // Mid-edge pixels carry the outline over the fill: lighter than the bare fill.
    for (const QPoint edge : {QPoint(100, 0), QPoint(100, 99), QPoint(0, 50), QPoint(199, 50)}) {
        // The trace encodes the point as x * 1000 + y; (199, 50) shows as 199050.
        SCOPED_TRACE(edge.x() * 1000 + edge.y());
        EXPECT_GT(image.pixelColor(edge).red(), fill.red());
    }
    // The corner is rounded off, and its arc is stroked too.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    // (2, 2) lies on the corner's arc, so something must have been painted there.
    EXPECT_GT(image.pixelColor(2, 2).red(), 0);
}

// The largest difference of any channel between two pictures of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    // Walks a's size, so b must be at least as large. Pixels differing by (3, 0, 1, 0) give 3.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

TEST(PanelLookTest, RoundedPanelsAndFramesLookLikeTheirPathsAtEverySize)
{
    // Cards, and the frames drawn over previews, are drawn from a rendered corner tile; the
    // picture must be the filled and stroked path, including sizes just above and below where
    // slicing starts and shifted positions. A frame paints only outside its rounded shape, so
    // what lies beneath shows through inside.
    struct Row
    {
        // The panel's rectangle in logical pixels.
        QRect bounds;
        double radius;
        // Device pixel ratio of the canvas.
        qreal ratio;
    };
    const std::vector<Row> rows{
        {{0, 0, 200, 100}, PanelLook::cardRadius, 1},  {{3, 5, 19, 19}, PanelLook::cardRadius, 1},
        {{0, 0, 18, 40}, PanelLook::cardRadius, 1},    {{7, 2, 321, 181}, PanelLook::frameRadius, 1},
        {{0, 0, 120, 64}, PanelLook::cardRadius, 2},   {{1, 1, 33, 90}, PanelLook::frameRadius, 2},
    };
    // In the frame case the colour painted outside the rounded shape.
    const QColor surroundings = PanelLook::cardFill();
    for (const bool frame : {false, true}) {
        for (const Row &row : rows) {
            // Width * 1000 + height, plus a million for frames; a 321x181 frame shows as 1321181.
            SCOPED_TRACE(row.bounds.width() * 1000 + row.bounds.height() + (frame ? 1'000'000 : 0));
            // A 10-pixel logical margin, scaled to device pixels: 120x64 at ratio 2 gives a
            // 260x148 image.
            const QSize canvas = (row.bounds.size() + QSize(10, 10)) * int(row.ratio);
            // A gradient beneath, so a frame that paints its inside would show.
            auto beneath = [&] {
                QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(row.ratio);
                QPainter painter(&image);
                QLinearGradient gradient(0, 0, canvas.width(), canvas.height());
                gradient.setColorAt(0, Qt::darkGray);
                gradient.setColorAt(1, Qt::red);
                // The painter works in logical units, so the canvas is divided by the ratio to
                // cover the whole image.
                painter.fillRect(QRectF(QPointF(), QSizeF(canvas) / row.ratio), gradient);
                return image;
            };
            const QRectF bounds(row.bounds);
            QImage sliced = beneath();
            {
                QPainter painter(&sliced);
                if (frame)
                    PanelLook::paintRoundedSurroundings(painter, bounds, row.radius, surroundings, PanelLook::hairline());
                else
                    PanelLook::paintRoundedPanel(painter, bounds, row.radius, PanelLook::cardFill(),
                                                 PanelLook::cardBorder());
            }
            QImage path = beneath();
            {
                QPainter painter(&path);
                // The reference is antialiased; the sliced drawing must come within 2 of it per
                // channel.
                painter.setRenderHint(QPainter::Antialiasing);
                if (frame) {
                    // The rounded rect plus its bounding rect under the odd-even rule leaves only
                    // the four corner pieces outside the rounded shape to fill.
                    QPainterPath outside = PanelLook::roundedRect(bounds, row.radius);
                    outside.addRect(bounds);
                    outside.setFillRule(Qt::OddEvenFill);
                    painter.fillPath(outside, surroundings);
                } else {
                    painter.fillPath(PanelLook::roundedRect(bounds, row.radius), PanelLook::cardFill());
                }
                painter.setPen(QPen(frame ? PanelLook::hairline() : PanelLook::cardBorder(), 1.0));
                // Insetting by half a pixel and shrinking the radius by 0.5 puts the 1-pixel pen
                // on pixel centres, wholly inside bounds.
                painter.drawPath(PanelLook::roundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), row.radius - 0.5));
            }
            EXPECT_LE(largestDifference(sliced, path), 2);
        }
    }
}

TEST(PanelLookTest, CutCornersLookLikeThePictureClippedToTheFrameShape)
{
    // A preview's picture has its corners cut once, where it is made, instead of being clipped
    // on every repaint: drawn over anything, the two must look the same.
    struct Row
    {
        // Logical size of the picture.
        QSize size;
        qreal ratio;
    };
    // 15x15 and 14x40 fall below the size at which corners are cut; they check that the picture
    // stays untouched.
    const std::vector<Row> rows{{{308, 173}, 1}, {{160, 90}, 2}, {{320, 180}, 1.5}, {{15, 15}, 1}, {{14, 40}, 1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.size.width() * 1000 + row.size.height());
        // Device pixels: 320x180 at ratio 1.5 gives 480x270.
        const QSize pixels = (QSizeF(row.size) * row.ratio).toSize();
        QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&picture);
            QLinearGradient gradient(0, 0, pixels.width(), 0);
            gradient.setColorAt(0, Qt::blue);
            gradient.setColorAt(1, Qt::yellow);
            painter.fillRect(picture.rect(), gradient);
        }
        // The picture is kept unclipped as the reference; only cut has its corners removed.
        QImage cut = picture;
        RoundedCorners(PanelLook::frameRadius, row.ratio).apply(cut);

        auto canvas = [&] {
            // A 4-pixel dark green border on every side shows through wherever corners are cut.
            QImage image(pixels + QSize(8, 8), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::darkGreen);
            return image;
        };
        QImage copied = canvas();
        // Drawn plainly, without clip or antialiasing, to show what the cut itself carries.
        QPainter(&copied).drawImage(QPoint(4, 4), cut);
        QImage clipped = canvas();
        {
            QPainter painter(&clipped);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(4, 4);
            // The image is painted without a device pixel ratio, so the radius is scaled to device
            // pixels here.
            painter.setClipPath(PanelLook::roundedRect(QRectF(QPointF(), QSizeF(pixels)), PanelLook::frameRadius * row.ratio));
            painter.drawImage(QPoint(0, 0), picture);
        }
        // A side shorter than two corners plus a pixel each leaves nothing to cut; with a scaled
        // radius of 6.5, for instance, the limit is 2 * (7 + 1) = 16.
        const bool tooSmall = std::min(pixels.width(), pixels.height()) < 2 * (std::ceil(PanelLook::frameRadius * row.ratio) + 1);
        if (tooSmall)
            EXPECT_EQ(cut, picture);
        else
            EXPECT_LE(largestDifference(copied, clipped), 2);
    }
}

TEST(PanelLookTest, ShimmerMatchesItsStripesDrawnOneByOne)
{
    // A phase at which the sweep moves the stripes by whole pixels, so copying the prepared
    // stripes and drawing each one give the same picture.
    const QRectF area(0, 0, 300, 170);
    const double phase = 0.375;
    const double travel = phase / ShimmerStripes::period * area.width() * 1.6 - 0.4 * area.width();
    // Travel = phase / period * 1.6 * width - 0.4 * width; the assert stops the test from passing
    // on blurred sub-pixel stripes.
    ASSERT_EQ(travel, std::round(travel));

    QImage shimmer(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    // Both pictures start from the same black image.
    shimmer.fill(Qt::black);
    {
        QPainter painter(&shimmer);
        ShimmerStripes::paint(painter, area, phase);
    }
    QImage reference(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::black);
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing);
        // The reference: a dark background, 18 translucent stripes 30 apart, each 18 wide and
        // rotated 24 degrees, then one bright band sweeping across.
        painter.fillRect(area, QColor::fromRgbF(0.10f, 0.14f, 0.20f));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.055f));
        for (int i = 0; i < 18; ++i) {
            painter.save();
            // Stripe i is centred at x = 150 + 30i + travel.
            painter.translate(area.center().x() + i * 30 + travel, area.center().y());
            painter.rotate(24);
            painter.drawRect(QRectF(-9, -0.8 * area.height(), 18, 1.6 * area.height()));
            painter.restore();
        }
        // 108 for a width of 300; the band's left edge is 150 - 54 + travel - 105 = travel - 9.
        const double bandWidth = 0.36 * area.width();
        const QRectF band(area.center().x() - bandWidth / 2 + travel - 0.35 * area.width(), 0, bandWidth,
                          area.height());
        // Transparent at both edges, brightest at the band's middle.
        QLinearGradient gradient(band.topLeft(), band.topRight());
        gradient.setColorAt(0, Qt::transparent);
        gradient.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.16f));
        gradient.setColorAt(1, Qt::transparent);
        painter.fillRect(band, gradient);
    }
    EXPECT_LE(largestDifference(shimmer, reference), 2);
}

TEST(PanelScrollAreaTest, ColumnKeepsItsWidthWhenScrollingStartsAndIsNeverCutOff)
{
    PanelScrollArea area;
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    // 16 on each side, so the area's minimum width is the content's widest minimum plus 32.
    layout->setContentsMargins(16, 16, 16, 16);
    auto *wide = new QWidget(column);
    wide->setMinimumSize(260, 40);
    layout->addWidget(wide);
    auto *grower = new QWidget(column);
    grower->setFixedHeight(40);
    layout->addWidget(grower);
    area.setContent(column);
    area.resize(320, 300);
    area.show();
    // The area must be exposed before scroll bar visibility and widths mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QCoreApplication::processEvents();
    // 16 + 40 + spacing + 40 + 16 fits in 300, so no indicator yet.
    ASSERT_FALSE(area.verticalScrollBar()->isVisible());
    // Without a scroll bar the column fills the area's full 320.
    EXPECT_EQ(column->width(), 320);

    // Taller than the area: the indicator appears over the trailing padding, the column stays.
    grower->setFixedHeight(900);
    // The height change reaches the layout only through the event loop, so the test waits for the
    // bar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.verticalScrollBar()->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(column->width(), 320);
    const QRect indicator(area.verticalScrollBar()->mapTo(&area, QPoint(0, 0)), area.verticalScrollBar()->size());
    // The indicator lies within x 304..319, the column's right padding.
    EXPECT_GE(indicator.left(), 320 - 16) << "within the column's padding";
    EXPECT_LE(indicator.right(), 319);
    // childAt returns the bar, so it is stacked above the column.
    EXPECT_EQ(area.childAt(indicator.center()), area.verticalScrollBar()) << "drawn over the column, not under it";

    // The content's own minimum width is the area's, and follows it.
    EXPECT_EQ(area.minimumSizeHint().width(), 260 + 32);
    wide->setMinimumWidth(300);
    // Lets the changed minimum width travel up through the layouts.
    QCoreApplication::processEvents();
    // 300 + 32 = 332.
    EXPECT_EQ(area.minimumSizeHint().width(), 300 + 32);
}

TEST(PanelLookTest, SectionLabelIsShownUpperCasedButKeepsItsText)
{
    SectionLabel label(u"Preview"_s);
    // The text is stored as given; upper case comes only from the font's capitalization.
    EXPECT_EQ(label.text(), u"Preview"_s);
    EXPECT_EQ(label.font().capitalization(), QFont::AllUppercase);
    EXPECT_EQ(label.font().weight(), QFont::DemiBold);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST(PanelLookTest, SizesAreDeviceIndependentPixels)
{
    struct Row
    {
        // A size in device-independent pixels, a screen dpi and the point size expected for them.
        double size, dpi, points;
    };
    // Each row fits points = size * 72 / dpi: 12 at 96 gives 9, 12 at 144 gives 6, 11.5 at 96
    // gives 8.625, 12 at 72 gives 12.
    for (const Row &row : {Row{12, 96, 9}, Row{12, 144, 6}, Row{11.5, 96, 8.625}, Row{12, 72, 12}}) {
        SCOPED_TRACE(row.dpi);
        EXPECT_DOUBLE_EQ(PanelLook::pointSizeFor(row.size, row.dpi), row.points);
    }
    // The resolved font must come out at the requested pixel size and family.
    EXPECT_EQ(QFontInfo(PanelLook::font(12)).pixelSize(), 12);
    EXPECT_EQ(QFontInfo(PanelLook::font(15, QFont::Bold)).pixelSize(), 15);
    EXPECT_EQ(QFontInfo(PanelLook::font(12)).family(), u"Inter"_s);
}

TEST(PanelLookTest, SymbolsAreTintedAndUnknownNamesDrawNothing)
{
    const QColor tint = PanelLook::warningYellow();
    const QImage image = Symbol::image(u"exclamationmark.triangle.fill"_s, 24, tint, 1.0);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Antialiased edge pixels are skipped; only fully opaque ones must match the tint
            // exactly.
            if (pixel.alpha() < 255)
                continue;
            ++drawn;
            EXPECT_EQ(pixel.rgb(), tint.rgb());
        }
    // More than 20 opaque pixels show that a symbol was really drawn.
    EXPECT_GT(drawn, 20);

    const QImage unknown = Symbol::image(u"no.such.symbol"_s, 24, tint, 2.0);
    // An unknown name still yields an image of the requested size, 24 * 2.0 = 48, left
    // transparent.
    EXPECT_EQ(unknown.size(), QSize(48, 48));
    EXPECT_FALSE(Symbol::isKnown(u"no.such.symbol"_s));
    EXPECT_EQ(unknown.pixelColor(24, 24).alpha(), 0);
}

} // namespace
