#include "media/ImageGenerator.h"

#include "media/FFmpegHandles.h"
#include "media/MediaError.h"
#include "media/MovieInput.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace lumvar::media {

namespace {

// Decodes from the keyframe at or before `target` to the frame on screen at `target`.
Frame decodeFrameAt(AVFormatContext *input, int streamIndex, double target)
{
    AVStream *stream = input->streams[streamIndex];
    CodecContext decoder = openDecoder(stream, DecodeMode::SingleFrames);
    const std::int64_t targetTime = toStreamTime(target, stream->time_base);
    std::int64_t seekTime = targetTime;
    if (stream->start_time != AV_NOPTS_VALUE)
        seekTime += stream->start_time;
    // A failed seek (e.g. past the index) simply decodes from where the demuxer stands.
    av_seek_frame(input, streamIndex, seekTime, AVSEEK_FLAG_BACKWARD);

    Packet packet = makePacket();
    Frame frame = makeFrame();
    Frame best;
    bool draining = false;
    while (true) {
        if (!draining) {
            const int read = av_read_frame(input, packet.get());
            if (read == AVERROR_EOF) {
                draining = true;
                checkAv(avcodec_send_packet(decoder.get(), nullptr), "Could not finish decoding");
            } else {
                checkAv(read, "Could not read the movie");
                if (packet->stream_index == streamIndex) {
                    const int sent = avcodec_send_packet(decoder.get(), packet.get());
                    // A damaged packet is skipped; a later one may still decode.
                    if (sent < 0 && sent != AVERROR_INVALIDDATA)
                        checkAv(sent, "Could not decode the frame");
                }
                av_packet_unref(packet.get());
            }
        }
        while (true) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN))
                break;
            if (received == AVERROR_EOF) {
                if (!best)
                    throw MediaError(QStringLiteral("The movie has no decodable frame."));
                return best;
            }
            checkAv(received, "Could not decode the frame");
            std::int64_t pts = frame->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE && stream->start_time != AV_NOPTS_VALUE)
                pts -= stream->start_time;
            const bool pastTarget = pts != AV_NOPTS_VALUE && pts > targetTime;
            if (pastTarget && best)
                return best;
            best = std::move(frame);
            frame = makeFrame();
            if (pastTarget || (pts != AV_NOPTS_VALUE && pts == targetTime))
                return best;
        }
    }
}

QImage toImage(const AVFrame *frame, QSize size)
{
    ScaleContext scaler(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                       size.width(), size.height(), AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr,
                                       nullptr));
    if (!scaler)
        throw MediaError(QStringLiteral("Could not convert the frame's pixel format."));
    // Without this the scaler assumes BT.601 and HD footage comes out with shifted colours.
    const int colorspace = frame->colorspace == AVCOL_SPC_UNSPECIFIED
                               ? (frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601)
                               : static_cast<int>(frame->colorspace);
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(colorspace), frame->color_range == AVCOL_RANGE_JPEG,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        throw MediaError(QStringLiteral("Out of memory for the image."));
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    checkAv(sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides),
            "Could not scale the frame");
    return image;
}

} // namespace

ImageGenerator::ImageGenerator(QString path)
    : m_path(std::move(path))
{
}

QSize ImageGenerator::fittedSize(QSize size, QSize box)
{
    if (size.isEmpty() || box.isEmpty() || (size.width() <= box.width() && size.height() <= box.height()))
        return size;
    const double scale = std::min(static_cast<double>(box.width()) / size.width(),
                                  static_cast<double>(box.height()) / size.height());
    return QSize(std::max(1, static_cast<int>(std::lround(size.width() * scale))),
                 std::max(1, static_cast<int>(std::lround(size.height() * scale))));
}

QImage ImageGenerator::copyImage(double seconds) const
{
    InputFormatContext input = openMovieInput(m_path);
    const auto streamIndex = firstVideoStream(input.get());
    if (!streamIndex)
        throw MediaError(QStringLiteral("The movie has no video track."));
    const AVStream *stream = input->streams[*streamIndex];
    const UprightTransform upright = uprightTransform(displayMatrix(stream));

    const Frame frame = decodeFrameAt(input.get(), *streamIndex, std::max(0.0, seconds));

    // The container's pixel shape first: a ProRes or DV track states it there only.
    const QSize coded(displayWidth(frame->width, sampleAspectRatio(input.get(), stream, frame.get())), frame->height);
    const bool sideways = upright.clockwiseQuarterTurns % 2 == 1;
    const QSize shown = sideways ? coded.transposed() : coded;
    const QSize fitted = m_maximumSize.isEmpty() ? shown : fittedSize(shown, m_maximumSize);

    // Scale first (cheap at the small size), then turn the small picture upright.
    QImage image = toImage(frame.get(), sideways ? fitted.transposed() : fitted);
    if (upright.mirrored)
        image = image.mirrored(true, false);
    if (upright.clockwiseQuarterTurns != 0)
        image = image.transformed(QTransform().rotate(90.0 * upright.clockwiseQuarterTurns));
    return image;
}

} // namespace lumvar::media
