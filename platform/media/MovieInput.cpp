#include "media/MovieInput.h"

#include "media/FfmpegSetup.h"
#include "media/MediaError.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace lumvar::media {

namespace {

std::int64_t presentationTime(const AVPacket *packet)
{
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

struct KeyframeTimes
{
    std::int64_t pts;
    std::int64_t dts;
};

// Reads on to the next keyframe of `videoIndex`.
std::optional<KeyframeTimes> nextKeyframe(AVFormatContext *input, int videoIndex)
{
    Packet packet = makePacket();
    while (av_read_frame(input, packet.get()) >= 0) {
        const bool found = packet->stream_index == videoIndex && (packet->flags & AV_PKT_FLAG_KEY)
                           && presentationTime(packet.get()) != AV_NOPTS_VALUE;
        if (found) {
            const std::int64_t pts = presentationTime(packet.get());
            return KeyframeTimes{pts, packet->dts != AV_NOPTS_VALUE ? std::min(packet->dts, pts) : pts};
        }
        av_packet_unref(packet.get());
    }
    return std::nullopt;
}

void rewind(AVFormatContext *input, int videoIndex)
{
    const AVIndexEntry *first = avformat_index_get_entry(input->streams[videoIndex], 0);
    const std::int64_t start = first ? first->timestamp : 0;
    checkAv(av_seek_frame(input, videoIndex, start, AVSEEK_FLAG_BACKWARD), "Could not seek in the movie");
}

} // namespace

void seekToKeyframeAtOrBefore(AVFormatContext *input, int videoIndex, std::int64_t cutPoint)
{
    if (cutPoint <= 0)
        return; // nothing read yet: the demuxer is at the start
    // The demuxer seeks by decoding time, and with B-frames a keyframe is decoded before it is
    // shown, so a seek can land on the keyframe just after the cut point: then seek again from
    // before that keyframe's decoding time.
    std::int64_t target = cutPoint;
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (av_seek_frame(input, videoIndex, target, AVSEEK_FLAG_BACKWARD) < 0)
            break;
        const auto found = nextKeyframe(input, videoIndex);
        if (!found || found->pts <= cutPoint) {
            checkAv(av_seek_frame(input, videoIndex, target, AVSEEK_FLAG_BACKWARD), "Could not seek in the movie");
            return;
        }
        if (found->dts > target)
            break; // the seek cannot go further back
        target = std::min(target, found->dts) - 1;
    }
    rewind(input, videoIndex);
}

Frame makeFrame()
{
    Frame frame(av_frame_alloc());
    if (!frame)
        throw MediaError(QStringLiteral("Out of memory for a frame."));
    return frame;
}

Packet makePacket()
{
    Packet packet(av_packet_alloc());
    if (!packet)
        throw MediaError(QStringLiteral("Out of memory for a packet."));
    return packet;
}

InputFormatContext openMovieInput(const QString &path)
{
    setUpFfmpeg();
    const AVInputFormat *movie = av_find_input_format("mov");
    if (!movie)
        throw MediaError(QStringLiteral("This build cannot read QuickTime or MPEG-4 movies."));

    // The explicit "file:" prefix keeps a name like "http://..." or "concat:..." a file name.
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
    Dictionary options;
    options.set("protocol_whitelist", "file");

    // avformat_open_input frees a context it was handed on failure, so we pass none and adopt
    // the one it makes only on success.
    AVFormatContext *raw = nullptr;
    checkAv(avformat_open_input(&raw, url.constData(), movie, &options.entries), "Could not open the movie");
    return InputFormatContext(raw);
}

void findStreamInfo(AVFormatContext *context)
{
    checkAv(avformat_find_stream_info(context, nullptr), "Could not read the movie's streams");
}

std::optional<int> firstVideoStream(const AVFormatContext *context)
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<int> firstDecodableAudioStream(const AVFormatContext *context)
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        try {
            (void)openDecoder(stream, DecodeMode::SingleFrames);
            return static_cast<int>(i);
        } catch (const MediaError &) {
            // An unknown codec or parameters no decoder takes: the next sound track may do.
        }
    }
    return std::nullopt;
}

AVRational sampleAspectRatio(const AVFormatContext *context, const AVStream *stream, const AVFrame *frame)
{
    // The lookup only reads; its parameters lack const.
    const AVRational ratio = av_guess_sample_aspect_ratio(const_cast<AVFormatContext *>(context),
                                                          const_cast<AVStream *>(stream), const_cast<AVFrame *>(frame));
    if (ratio.num <= 0 || ratio.den <= 0)
        return AVRational{0, 1};
    return ratio;
}

int displayWidth(int width, AVRational sampleAspectRatio)
{
    if (sampleAspectRatio.num <= 0 || sampleAspectRatio.den <= 0)
        return std::max(1, width);
    const double shown = std::round(width * av_q2d(sampleAspectRatio));
    // A forged ratio must not overflow the size; no real picture is wider than this.
    return static_cast<int>(std::clamp(shown, 1.0, 65536.0));
}

CodecContext openDecoder(const AVStream *stream, DecodeMode mode)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw MediaError(QStringLiteral("No decoder for this track's codec."));
    CodecContext decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        throw MediaError(QStringLiteral("Out of memory for a decoder."));
    checkAv(avcodec_parameters_to_context(decoder.get(), stream->codecpar), "Could not set up the decoder");
    decoder->pkt_timebase = stream->time_base;
    decoder->thread_count = 0;
    if (mode == DecodeMode::SingleFrames)
        decoder->thread_type = FF_THREAD_SLICE;
    checkAv(avcodec_open2(decoder.get(), codec, nullptr), "Could not open the decoder");
    return decoder;
}

std::optional<DisplayMatrix> displayMatrix(const AVStream *stream)
{
    size_t size = 0;
    const uint8_t *data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < sizeof(DisplayMatrix))
        return std::nullopt;
    DisplayMatrix matrix{};
    std::memcpy(matrix.data(), data, sizeof matrix);
    return matrix;
}

void setDisplayMatrix(AVStream *stream, const DisplayMatrix &matrix)
{
    uint8_t *data = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof matrix);
    if (!data)
        throw MediaError(QStringLiteral("Out of memory for the display matrix."));
    std::memcpy(data, matrix.data(), sizeof matrix);
}

UprightTransform uprightTransform(const std::optional<DisplayMatrix> &matrix)
{
    if (!matrix)
        return {};
    // The matrix maps a stored point (x, y) to (a·x + c·y, b·x + d·y) on screen, y pointing down.
    // Mirrored (negative determinant), it is a left-right mirror followed by a turn, and that
    // turn sends (1, 0) where the matrix sends (-1, 0). av_display_rotation_get cannot be used:
    // it reads the angle as if nothing were mirrored, so a mirrored clip would come out turned.
    const auto &m = *matrix;
    const double a = m[0], b = m[1], c = m[3], d = m[4];
    UprightTransform transform;
    transform.mirrored = a * d - b * c < 0;
    const double x = transform.mirrored ? -a : a;
    const double y = transform.mirrored ? -b : b;
    if (x == 0 && y == 0)
        return transform;
    const double clockwiseDegrees = std::atan2(y, x) * 180.0 / std::numbers::pi;
    const long quarters = std::lround(clockwiseDegrees / 90.0);
    transform.clockwiseQuarterTurns = static_cast<int>(((quarters % 4) + 4) % 4);
    return transform;
}

std::int64_t toStreamTime(double seconds, AVRational timeBase)
{
    return static_cast<std::int64_t>(std::llround(seconds * timeBase.den / timeBase.num));
}

double toSeconds(std::int64_t time, AVRational timeBase)
{
    return static_cast<double>(time) * timeBase.num / timeBase.den;
}

} // namespace lumvar::media
