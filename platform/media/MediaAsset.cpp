#include "media/MediaAsset.h"

#include "media/MediaError.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lumvar::media {

MediaAsset::MediaAsset(InputFormatContext context)
    : m_context(std::move(context))
{
}

MediaAsset MediaAsset::open(const QString &path)
{
    return MediaAsset(openMovieInput(path));
}

namespace {

// Whether a probed duration can be a movie's at all. The header's numbers are the file's word
// only: a forged 963-byte movie claimed 9.4e12 s (300,000 years). A day is far beyond anything a
// camera or phone writes to one file (they split recordings long before) and beyond any clip an
// editor drags in for a shot's last seconds, while everything downstream (the cut's start on a
// 1/600 s grid, 48 kHz sample counts, microsecond timestamps) stays far from overflowing.
bool isPlausibleDuration(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 && seconds <= MediaAsset::kLongestMovieSeconds;
}

} // namespace

std::optional<double> MediaAsset::durationSeconds() const
{
    // The movie header's duration already honours edit lists, like the length a player shows.
    if (m_context->duration != AV_NOPTS_VALUE && m_context->duration > 0) {
        const double seconds = static_cast<double>(m_context->duration) / AV_TIME_BASE;
        return isPlausibleDuration(seconds) ? std::optional(seconds) : std::nullopt;
    }
    double longest = 0;
    for (unsigned i = 0; i < m_context->nb_streams; ++i) {
        const AVStream *stream = m_context->streams[i];
        if (stream->duration != AV_NOPTS_VALUE && stream->time_base.num > 0 && stream->time_base.den > 0)
            longest = std::max(longest, toSeconds(stream->duration, stream->time_base));
    }
    if (isPlausibleDuration(longest))
        return longest;
    return std::nullopt;
}

bool MediaAsset::hasVideoTrack() const
{
    return firstVideoStream(m_context.get()).has_value();
}

bool MediaAsset::holdsEverySample() const
{
    const std::int64_t fileSize = m_context->pb ? avio_size(m_context->pb) : -1;
    if (fileSize < 0)
        return false;
    for (unsigned s = 0; s < m_context->nb_streams; ++s) {
        AVStream *stream = m_context->streams[s];
        const int count = avformat_index_get_entries_count(stream);
        for (int i = 0; i < count; ++i) {
            const AVIndexEntry *entry = avformat_index_get_entry(stream, i);
            if (entry && entry->pos + entry->size > fileSize)
                return false;
        }
    }
    return true;
}

std::optional<VideoTrackFormat> MediaAsset::firstVideoTrackFormat()
{
    auto index = firstVideoStream(m_context.get());
    if (!index)
        return std::nullopt;
    AVStream *stream = m_context->streams[*index];
    if (stream->codecpar->format < 0)
        findStreamInfo(m_context.get());

    const AVCodecParameters *parameters = stream->codecpar;
    VideoTrackFormat format;
    double pixelAspect = 1.0;
    // The container's 'pasp' first: the demuxer keeps it on the stream, not in the parameters.
    if (const AVRational shape = sampleAspectRatio(m_context.get(), stream); shape.num > 0)
        pixelAspect = av_q2d(shape);
    format.naturalWidth = parameters->width * pixelAspect;
    format.naturalHeight = parameters->height;

    if (const auto matrix = displayMatrix(stream)) {
        const auto &m = *matrix;
        format.a = m[0] / 65536.0;
        format.b = m[1] / 65536.0;
        format.c = m[3] / 65536.0;
        format.d = m[4] / 65536.0;
    }

    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        format.nominalFrameRate = static_cast<float>(av_q2d(rate));

    // FFmpeg stores the tag little-endian: the first character is the lowest byte.
    const std::uint32_t tag = parameters->codec_tag;
    if (tag != 0) {
        for (int shift = 0; shift < 32; shift += 8)
            format.mediaSubtype.append(QChar::fromLatin1(static_cast<char>((tag >> shift) & 0xFF)));
    }

    if (const AVPixFmtDescriptor *pixel = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters->format));
        pixel && pixel->nb_components > 0 && !(pixel->flags & AV_PIX_FMT_FLAG_HWACCEL))
        format.bitsPerComponent = pixel->comp[0].depth;
    else if (parameters->bits_per_raw_sample > 0)
        format.bitsPerComponent = parameters->bits_per_raw_sample;
    if (parameters->bits_per_coded_sample > 0)
        format.depth = parameters->bits_per_coded_sample;
    return format;
}

} // namespace lumvar::media
