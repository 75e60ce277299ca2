#include "ui/preview/FrameConverter.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumvar {

namespace {
/// Lines of the converted picture start on this boundary, so the scaler's vector code can write
/// them whole.
constexpr int lineAlignment = 64;

int swsColourSpace(QVideoFrameFormat::ColorSpace space, QSize size)
{
    switch (space) {
    case QVideoFrameFormat::ColorSpace_BT601:
        return SWS_CS_ITU601;
    case QVideoFrameFormat::ColorSpace_BT709:
        return SWS_CS_ITU709;
    case QVideoFrameFormat::ColorSpace_BT2020:
        return SWS_CS_BT2020;
    default:
        // Unlabelled: what the size suggests, as players commonly guess.
        return size.height() > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

/// A picture whose pixel memory comes from FFmpeg's allocator, aligned for the scaler.
QImage alignedImage(QSize size)
{
    const int bytesPerLine = (size.width() * 4 + lineAlignment - 1) / lineAlignment * lineAlignment;
    auto *data = static_cast<uchar *>(av_malloc(static_cast<size_t>(bytesPerLine) * size.height()));
    if (!data)
        return {};
    return QImage(data, size.width(), size.height(), bytesPerLine, QImage::Format_ARGB32_Premultiplied, av_free, data);
}
} // namespace

AVPixelFormat FrameConverter::pixelFormatOf(QVideoFrameFormat::PixelFormat format)
{
    // Qt names packed RGB formats by their byte order in memory, as FFmpeg does.
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: // the same planes, colour planes swapped on reading
        return AV_PIX_FMT_YUV420P;
    case QVideoFrameFormat::Format_YUV422P:
        return AV_PIX_FMT_YUV422P;
    case QVideoFrameFormat::Format_NV12:
        return AV_PIX_FMT_NV12;
    case QVideoFrameFormat::Format_NV21:
        return AV_PIX_FMT_NV21;
    case QVideoFrameFormat::Format_UYVY:
        return AV_PIX_FMT_UYVY422;
    case QVideoFrameFormat::Format_YUYV:
        return AV_PIX_FMT_YUYV422;
    case QVideoFrameFormat::Format_P010:
        return AV_PIX_FMT_P010LE;
    case QVideoFrameFormat::Format_P016:
        return AV_PIX_FMT_P016LE;
    case QVideoFrameFormat::Format_YUV420P10:
        return AV_PIX_FMT_YUV420P10LE;
    case QVideoFrameFormat::Format_Y8:
        return AV_PIX_FMT_GRAY8;
    case QVideoFrameFormat::Format_Y16:
        return AV_PIX_FMT_GRAY16LE;
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
        return AV_PIX_FMT_ARGB;
    case QVideoFrameFormat::Format_XRGB8888:
        return AV_PIX_FMT_0RGB;
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
        return AV_PIX_FMT_BGRA;
    case QVideoFrameFormat::Format_BGRX8888:
        return AV_PIX_FMT_BGR0;
    case QVideoFrameFormat::Format_ABGR8888:
        return AV_PIX_FMT_ABGR;
    case QVideoFrameFormat::Format_XBGR8888:
        return AV_PIX_FMT_0BGR;
    case QVideoFrameFormat::Format_RGBA8888:
        return AV_PIX_FMT_RGBA;
    case QVideoFrameFormat::Format_RGBX8888:
        return AV_PIX_FMT_RGB0;
    default:
        return AV_PIX_FMT_NONE;
    }
}

QRect FrameConverter::coveringCrop(QSize source, QSize target)
{
    if (source.isEmpty() || target.isEmpty())
        return {};
    const double scale = std::max(double(target.width()) / source.width(), double(target.height()) / source.height());
    const int width = std::clamp(int(std::lround(target.width() / scale)), 1, source.width());
    const int height = std::clamp(int(std::lround(target.height() / scale)), 1, source.height());
    const int x = ((source.width() - width) / 2) & ~1;
    const int y = ((source.height() - height) / 2) & ~1;
    return {x, y, width, height};
}

QImage FrameConverter::convert(const QVideoFrame &frame, QSize target)
{
    if (!frame.isValid() || target.isEmpty())
        return {};
    const QVideoFrameFormat surface = frame.surfaceFormat();
    const AVPixelFormat format = pixelFormatOf(surface.pixelFormat());
    if (format == AV_PIX_FMT_NONE)
        return convertThroughQt(frame, target);

    QVideoFrame mapped = frame;
    if (!mapped.map(QVideoFrame::ReadOnly))
        return {};
    const AVPixFmtDescriptor *layout = av_pix_fmt_desc_get(format);
    const int planes = std::min(mapped.planeCount(), 4);
    if (!layout || planes != av_pix_fmt_count_planes(format)) {
        mapped.unmap();
        return {};
    }
    const QSize size = frame.size();
    const QRect crop = coveringCrop(size, target);
    const uchar *data[4] = {};
    int strides[4] = {};
    for (int plane = 0; plane < planes; ++plane) {
        // The colour planes of a subsampled layout (1 and 2) hold fewer lines; FFmpeg knows how
        // many bytes the crop's left part takes in each plane, packed and interleaved ones too.
        const bool subsampled = plane == 1 || plane == 2;
        const int y = subsampled ? crop.y() >> layout->log2_chroma_h : crop.y();
        const int x = av_image_get_linesize(format, crop.x(), plane);
        if (x < 0) {
            mapped.unmap();
            return {};
        }
        strides[plane] = mapped.bytesPerLine(plane);
        data[plane] = mapped.bits(plane) + static_cast<qsizetype>(y) * strides[plane] + x;
    }
    if (surface.pixelFormat() == QVideoFrameFormat::Format_YV12) {
        std::swap(data[1], data[2]);
        std::swap(strides[1], strides[2]);
    }
    QImage image = scale(format, data, strides, crop.size(), target, surface);
    mapped.unmap();
    return image;
}

QImage FrameConverter::scale(AVPixelFormat format, const uchar *const planes[4], const int strides[4], QSize source,
                             QSize target, const QVideoFrameFormat &surface)
{
    // Previews shrink the picture several times over (720p to a card is about a quarter): area
    // averaging is the right filter for that and costs half of bilinear's, which matters at five
    // cards times 24 frames a second. Growing a small picture, it works as bilinear does.
    m_scaler.reset(sws_getCachedContext(m_scaler.release(), source.width(), source.height(), format, target.width(),
                                        target.height(), AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr));
    if (!m_scaler)
        return {};
    const AVPixFmtDescriptor *layout = av_pix_fmt_desc_get(format);
    if (layout && !(layout->flags & AV_PIX_FMT_FLAG_RGB)) {
        const bool fullRange = surface.colorRange() == QVideoFrameFormat::ColorRange_Full;
        sws_setColorspaceDetails(m_scaler.get(), sws_getCoefficients(swsColourSpace(surface.colorSpace(), source)),
                                 fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    QImage image = alignedImage(target);
    if (image.isNull())
        return {};
    uint8_t *out[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    const int lines = sws_scale(m_scaler.get(), planes, strides, 0, source.height(), out, outStrides);
    return lines == target.height() ? image : QImage();
}

QImage FrameConverter::convertThroughQt(const QVideoFrame &frame, QSize target)
{
    // Formats no pixel layout of FFmpeg matches are rare here; Qt reads them, then they take the
    // same scaling path as the rest.
    const QImage whole = frame.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (whole.isNull())
        return {};
    const QRect crop = coveringCrop(whole.size(), target);
    const uchar *planes[4] = {whole.constScanLine(crop.y()) + crop.x() * 4, nullptr, nullptr, nullptr};
    const int strides[4] = {int(whole.bytesPerLine()), 0, 0, 0};
    return scale(AV_PIX_FMT_BGRA, planes, strides, crop.size(), target, frame.surfaceFormat());
}

} // namespace lumvar
