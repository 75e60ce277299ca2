/*
 * Checks the shared panel look by building each piece directly and reading its geometry, pixels or
 * font. PanelCard is checked for its width, content inset and rounded, stroked outline.
 * SectionLabel is checked for upper-cased display of unchanged text. PanelLook is checked for
 * converting pixel sizes to points, and Symbol for tinting known names and drawing nothing for
 * unknown ones. The tests share no state.
 */
#include "ui/PanelCard.h"
#include "ui/PanelLook.h"
#include "ui/SectionLabel.h"
#include "ui/Symbol.h"

#include <QFontInfo>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;

namespace {

TEST(PanelLookTest, CardSpansTheWidthWithContentTwelveInFromTheLeadingEdge)
{
    QWidget panel;
    auto *layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *card = new PanelCard(&panel);
    auto *label = new QLabel(u"Short"_s, card);
    card->contentLayout()->addWidget(label, 0, Qt::AlignLeft);
    layout->addWidget(card);
    panel.resize(600, 200);
    panel.show();
    EXPECT_EQ(card->width(), 600);
    // The panel has zero margins, so the card's edge is the panel's edge, and its content layout
    // puts the label 12 px in from both the left and the top.
    EXPECT_EQ(label->pos(), QPoint(12, 12));
}

TEST(PanelLookTest, CardOutlineShowsOnAllFourSides)
{
    PanelCard card;
    card.resize(200, 100);
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // Rendering onto a black image means any pixel outside the card's rounded shape stays pure
    // black.
    card.render(&image, {}, {}, QWidget::DrawChildren);
    const QColor fill = PanelLook::cardFill();
    const QColor inside = image.pixelColor(100, 50);
    EXPECT_EQ(inside.red(), fill.red());
    // Mid-edge pixels carry the outline over the fill: lighter than the bare fill.
    for (const QPoint edge : {QPoint(100, 0), QPoint(100, 99), QPoint(0, 50), QPoint(199, 50)}) {
        // The trace encodes both coordinates in one number: (100, 99) becomes 100099.
        SCOPED_TRACE(edge.x() * 1000 + edge.y());
        EXPECT_GT(image.pixelColor(edge).red(), fill.red());
    }
    // The corner is rounded off, and its arc is stroked too.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_GT(image.pixelColor(2, 2).red(), 0);
}

TEST(PanelLookTest, SectionLabelIsShownUpperCasedButKeepsItsText)
{
    SectionLabel label(u"Preview"_s);
    EXPECT_EQ(label.text(), u"Preview"_s);
    EXPECT_EQ(label.font().capitalization(), QFont::AllUppercase);
    EXPECT_EQ(label.font().weight(), QFont::DemiBold);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST(PanelLookTest, SizesAreDeviceIndependentPixels)
{
    struct Row
    {
        double size, dpi, points;
    };
    // The expected points follow size * 72 / dpi: 12 * 72 / 96 = 9, 12 * 72 / 144 = 6, 11.5 * 72 /
    // 96 = 8.625, and 72 dpi leaves the size unchanged.
    for (const Row &row : {Row{12, 96, 9}, Row{12, 144, 6}, Row{11.5, 96, 8.625}, Row{12, 72, 12}}) {
        SCOPED_TRACE(row.dpi);
        EXPECT_DOUBLE_EQ(PanelLook::pointSizeFor(row.size, row.dpi), row.points);
    }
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
            // Partly transparent antialiased edge pixels are skipped, so only fully opaque pixels
            // must match the tint exactly. More than 20 of them must exist.
            if (pixel.alpha() < 255)
                continue;
            ++drawn;
            EXPECT_EQ(pixel.rgb(), tint.rgb());
        }
    EXPECT_GT(drawn, 20);

    const QImage unknown = Symbol::image(u"no.such.symbol"_s, 24, tint, 2.0);
    // A scale of 2.0 doubles the 24 px side to 48, even for an unknown name. The image's centre
    // stays fully transparent.
    EXPECT_EQ(unknown.size(), QSize(48, 48));
    EXPECT_FALSE(Symbol::isKnown(u"no.such.symbol"_s));
    EXPECT_EQ(unknown.pixelColor(24, 24).alpha(), 0);
}

} // namespace
