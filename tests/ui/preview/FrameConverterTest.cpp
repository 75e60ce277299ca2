/*
 * Builds video frames in CPU memory, in several planar, semi-planar, packed YUV and packed RGB
 * formats, from a colour function. It then checks FrameConverter: that each frame is aspect-filled
 * into a 64x36 target, that crop rectangles are centred on even pixels, and that unreadable frames
 * give a null image. yuvOf supplies studio-range BT.601 values that match the label makeFrame puts
 * on each frame, and isNear allows for conversion and chroma-sampling error.
 */
#include "ui/preview/FrameConverter.h"

#include <QColor>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace lumvar;
using Format = QVideoFrameFormat::PixelFormat;

namespace {

using Picture = std::function<QColor(int x, int y)>;

struct Yuv
{
    // 8-bit studio-range components.
    int y, u, v;
};

// Studio-range BT.601, the colour space the frames are labelled with.
Yuv yuvOf(QColor rgb)
{
    const double r = rgb.redF(), g = rgb.greenF(), b = rgb.blueF();
    // Pure blue (0, 0, 1) gives y = 16 + 24.966 → 41, u = 128 + 112 = 240, v = 128 - 18.214 → 110.
    return {int(std::lround(16 + 65.481 * r + 128.553 * g + 24.966 * b)),
            int(std::lround(128 - 37.797 * r - 74.203 * g + 112.0 * b)),
            int(std::lround(128 + 112.0 * r - 93.786 * g - 18.214 * b))};
}

// A frame in CPU memory, as the media backend hands them out, painted from `picture`.
QVideoFrame makeFrame(Format format, QSize size, const Picture &picture)
{
    QVideoFrameFormat surface(size, format);
    // Labelled to match the coefficients yuvOf uses, so the converter decodes colours back
    // correctly.
    surface.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
    surface.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(surface);
    // An unmappable frame comes back invalid; callers assert isValid.
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const int w = size.width(), h = size.height();
    // x is a byte offset within the row, so packed formats pass x * 2 or x * 4.
    auto at = [&](int plane, int x, int y) -> uchar * { return frame.bits(plane) + y * frame.bytesPerLine(plane) + x; };
    switch (format) {
    case Format::Format_YUV420P:
    case Format::Format_YV12:
    case Format::Format_YUV422P: {
        // 4:2:2 keeps chroma on every row, 4:2:0 on every second one.
        const int chromaRows = format == Format::Format_YUV422P ? 1 : 2;
        // YV12 stores V before U: U in plane 2 and V in 3 - 2 = 1; otherwise U is 1 and V is 2.
        const int uPlane = format == Format::Format_YV12 ? 2 : 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Yuv c = yuvOf(picture(x, y));
                *at(0, x, y) = uchar(c.y);
                // Chroma is taken from the top-left pixel of each block; in 4:2:0, pixel (4, 6)
                // writes chroma at (2, 3).
                if (x % 2 == 0 && y % chromaRows == 0) {
                    *at(uPlane, x / 2, y / chromaRows) = uchar(c.u);
                    *at(3 - uPlane, x / 2, y / chromaRows) = uchar(c.v);
                }
            }
        break;
    }
    // One interleaved chroma plane: at even x, bytes x and x + 1 of row y / 2 hold the pair for a
    // 2x2 block, U first in NV12 and V first in NV21.
    case Format::Format_NV12:
    case Format::Format_NV21:
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Yuv c = yuvOf(picture(x, y));
                *at(0, x, y) = uchar(c.y);
                if (x % 2 == 0 && y % 2 == 0) {
                    const bool uFirst = format == Format::Format_NV12;
                    *at(1, x, y / 2) = uchar(uFirst ? c.u : c.v);
                    *at(1, x + 1, y / 2) = uchar(uFirst ? c.v : c.u);
                }
            }
        break;
    case Format::Format_UYVY:
    case Format::Format_YUYV:
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 2) {
                const Yuv a = yuvOf(picture(x, y)), b = yuvOf(picture(x + 1, y));
                uchar *p = at(0, x * 2, y);
                // Row 0 is UYVY (U Y0 V Y1), row 1 YUYV (Y0 U Y1 V), picked by the bool index.
                const uchar bytes[2][4] = {{uchar(a.u), uchar(a.y), uchar(a.v), uchar(b.y)},
                                           {uchar(a.y), uchar(a.u), uchar(b.y), uchar(a.v)}};
                std::copy_n(bytes[format == Format::Format_YUYV], 4, p);
            }
        break;
    default: {
        // Packed RGB: the order of the bytes in memory, as the format's name says.
        const char *order = format == Format::Format_BGRA8888   ? "bgra"
                            : format == Format::Format_RGBX8888 ? "rgba"
                            : format == Format::Format_ARGB8888 ? "argb"
                                                                : "abgr";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QColor c = picture(x, y);
                uchar *p = at(0, x * 4, y);
                for (int i = 0; i < 4; ++i)
                    p[i] = uchar(order[i] == 'r' ? c.red() : order[i] == 'g' ? c.green() : order[i] == 'b' ? c.blue() : 255);
            }
    }
    }
    // Unmapped before returning, so the converter can map the frame for reading.
    frame.unmap();
    return frame;
}

bool isNear(QRgb pixel, QColor expected)
{
    // Within 24 on each colour channel; alpha is not compared.
    return std::abs(qRed(pixel) - expected.red()) < 24 && std::abs(qGreen(pixel) - expected.green()) < 24 &&
           std::abs(qBlue(pixel) - expected.blue()) < 24;
}

TEST(FrameConverterTest, FillsTheTargetAndCropsTheOverhangForEveryHandledFormat)
{
    // Bands of red and green on the two ends that aspect-fill cuts off, blue in between: a
    // picture squeezed instead of cropped would show red or green at the target's edges.
    const QSize portrait(64, 128), landscape(256, 72);
    // 64x128: aspect-fill keeps a 36-row strip at rows 46..81, inside the blue band from 32 to 95.
    const Picture tallBands = [](int, int y) { return y < 32 ? QColor(Qt::red) : y >= 96 ? QColor(Qt::green) : QColor(Qt::blue); };
    // 256x72: the 16:9 crop is 128 wide at x 64..191, exactly the blue band.
    const Picture wideBands = [](int x, int) { return x < 64 ? QColor(Qt::red) : x >= 192 ? QColor(Qt::green) : QColor(Qt::blue); };
    const QSize target(64, 36);

    // 4:2:2 planar is left out: Qt 6.4 lays out its own frames of that format with colour planes
    // too narrow to fill; the media backend's frames carry their real line lengths.
    for (const Format format :
         {Format::Format_YUV420P, Format::Format_YV12, Format::Format_NV12, Format::Format_NV21,
          Format::Format_UYVY, Format::Format_YUYV, Format::Format_BGRA8888, Format::Format_RGBX8888,
          Format::Format_ARGB8888, Format::Format_XBGR8888}) {
        for (const auto &[size, picture] : {std::pair{portrait, tallBands}, std::pair{landscape, wideBands}}) {
            SCOPED_TRACE(testing::Message() << QVideoFrameFormat::pixelFormatToString(format).toStdString() << " "
                                            << size.width() << "x" << size.height());
            // Each tested format must map to an FFmpeg pixel format, or convert has nothing to
            // work with.
            ASSERT_NE(FrameConverter::pixelFormatOf(format), AV_PIX_FMT_NONE);
            const QVideoFrame frame = makeFrame(format, size, picture);
            ASSERT_TRUE(frame.isValid());
            FrameConverter converter;
            const QImage image = converter.convert(frame, target);
            ASSERT_EQ(image.size(), target);
            // The corners and the centre of the 64x36 result must all be blue.
            for (const QPoint corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 35), QPoint(63, 35), QPoint(32, 18)})
                EXPECT_TRUE(isNear(image.pixel(corner), Qt::blue))
                    << "at " << corner.x() << "," << corner.y() << ": " << QColor(image.pixel(corner)).name().toStdString();
        }
    }
}

TEST(FrameConverterTest, ACropCoversTheTargetsShapeCentredOnEvenPixels)
{
    struct Row
    {
        QSize source, target;
        QRect crop;
    };
    // 330/186 is slightly narrower than 16:9, so width is cut to 720 * 330 / 186 → 1277. 1080 *
    // 180 / 320 = 607.5 → 608 rows at y = 656. 800 * 320 / 180 → 1422 at x ≈ 249. A zero-width
    // target gives an empty crop.
    for (const Row &row : {Row{{1280, 720}, {330, 186}, {0, 0, 1277, 720}},
                           Row{{1080, 1920}, {320, 180}, {0, 656, 1080, 608}},
                           Row{{1920, 800}, {320, 180}, {249, 0, 1422, 800}},
                           Row{{640, 360}, {0, 180}, {}}}) {
        SCOPED_TRACE(testing::Message() << row.source.width() << "x" << row.source.height());
        const QRect crop = FrameConverter::coveringCrop(row.source, row.target);
        // Size is exact; each offset is even and within 1 of the centred position.
        EXPECT_EQ(crop.size(), row.crop.size());
        EXPECT_EQ(crop.x() % 2, 0);
        EXPECT_EQ(crop.y() % 2, 0);
        EXPECT_NEAR(crop.x(), row.crop.x(), 1);
        EXPECT_NEAR(crop.y(), row.crop.y(), 1);
    }
}

TEST(FrameConverterTest, AFrameWithoutReadableMemoryGivesNoPicture)
{
    FrameConverter converter;
    // A frame with no format, and a target with zero width, both give a null image.
    EXPECT_TRUE(converter.convert(QVideoFrame(), {64, 36}).isNull());
    const QVideoFrame blue = makeFrame(Format::Format_YUV420P, {64, 128}, [](int, int) { return QColor(Qt::blue); });
    EXPECT_TRUE(converter.convert(blue, {0, 36}).isNull());

    // A frame that holds a picture but cannot be read while it is mapped for writing elsewhere,
    // on the path that reads the planes and on the one through Qt's own conversion.
    for (const QVideoFrame &frame : {blue, QVideoFrame(QVideoFrameFormat({64, 128}, Format::Format_AYUV))}) {
        SCOPED_TRACE(int(frame.pixelFormat()));
        // A second handle on the same frame, mapped for writing while convert reads through the
        // first.
        QVideoFrame writer = frame;
        ASSERT_TRUE(writer.map(QVideoFrame::WriteOnly));
        EXPECT_TRUE(converter.convert(frame, {64, 36}).isNull());
        writer.unmap();
        // Once unmapped, the same frame converts.
        EXPECT_FALSE(converter.convert(frame, {64, 36}).isNull()) << "readable again";
    }
}

} // namespace
