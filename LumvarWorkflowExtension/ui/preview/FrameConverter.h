#pragma once

#include "media/FFmpegHandles.h"

#include <QImage>
#include <QSize>
#include <QVideoFrame>

namespace lumvar {

/// Turns one decoded video frame into the picture a preview draws: scaled to cover `target`
/// device pixels and cropped to it, centred (aspect-fill), in one libswscale pass straight from
/// the frame's planes. Keeps its scaler between frames of the same shape. One frame at a time:
/// each preview has its own converter and never runs two conversions at once.
class FrameConverter final
{
public:
    /// The picture, or a null image when the frame cannot be read (a frame without memory, as
    /// the last one at a stop can be) or `target` is empty.
    [[nodiscard]] QImage convert(const QVideoFrame &frame, QSize target);

    /// The part of a `source`-sized picture that covers `target` once scaled: its full width or
    /// full height, centred, kept on even pixels so subsampled colour planes start on a sample.
    [[nodiscard]] static QRect coveringCrop(QSize source, QSize target);

    /// The FFmpeg layout of a Qt pixel format read straight from its planes, or `AV_PIX_FMT_NONE`
    /// for the formats converted through Qt's own path.
    [[nodiscard]] static AVPixelFormat pixelFormatOf(QVideoFrameFormat::PixelFormat format);

private:
    [[nodiscard]] QImage scale(AVPixelFormat format, const uchar *const planes[4], const int strides[4],
                               QSize source, QSize target, const QVideoFrameFormat &surface);
    [[nodiscard]] QImage convertThroughQt(const QVideoFrame &frame, QSize target);

    media::ScaleContext m_scaler;
};

} // namespace lumvar
