#pragma once

#include "media/FFmpegHandles.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace lumvar::media {

/// A 3x3 display matrix as the container stores it (16.16 fixed point, FFmpeg's layout).
using DisplayMatrix = std::array<std::int32_t, 9>;

/// Opens a local movie for reading. Only plain files are read (the "file" protocol, nothing
/// else may be reached through it) and only with the QuickTime/MPEG-4 demuxer: a dragged clip
/// description can name any path or address, and other demuxers would read text or images as
/// if they were movies. Reads the header only. Throws `MediaError`.
InputFormatContext openMovieInput(const QString &path);

/// Reads a few packets so codec details the header lacks (pixel format, bit depth) are known.
void findStreamInfo(AVFormatContext *context);

/// Index of the first video stream that is real video (cover art excluded), or none.
std::optional<int> firstVideoStream(const AVFormatContext *context);

/// Index of the movie's sound track: the first audio stream this build can decode, or none. Every
/// export carries this one track and no other, so a clip sounds the same whichever way it was
/// prepared, and a track nothing can play never stands in for one that can be played.
std::optional<int> firstDecodableAudioStream(const AVFormatContext *context);

/// The shape of the stream's stored pixels (width to height), or 0/1 when nothing says. The
/// container's word (the QuickTime/MPEG-4 'pasp' box, which the demuxer keeps on the stream, not
/// in the codec parameters) comes first, then the codec's, then `frame`'s when one is given.
AVRational sampleAspectRatio(const AVFormatContext *context, const AVStream *stream, const AVFrame *frame = nullptr);

/// `width` stored pixels as wide as they are shown with `sampleAspectRatio`, at least 1.
int displayWidth(int width, AVRational sampleAspectRatio);

/// Leaves the demuxer where the next picture read from `videoIndex` is the keyframe shown at or
/// before `time` (in that stream's time base), or the first keyframe when none is. Reads and
/// seeks; call it before reading anything else. Throws `MediaError`.
void seekToKeyframeAtOrBefore(AVFormatContext *context, int videoIndex, std::int64_t time);

/// How a decoder spreads its work over the cores.
enum class DecodeMode {
    Throughput,   // frame threads: fastest for long runs, but each thread holds a frame back
    SingleFrames, // slice threads only: the first picture comes out at once
};

/// A decoder opened for `stream`. Throws `MediaError`.
CodecContext openDecoder(const AVStream *stream, DecodeMode mode = DecodeMode::Throughput);

/// The stream's display matrix, or none when it has none.
std::optional<DisplayMatrix> displayMatrix(const AVStream *stream);

/// Writes `matrix` into `stream` so players show the output the way the source was shown.
void setDisplayMatrix(AVStream *stream, const DisplayMatrix &matrix);

/// How a stored frame is shown: mirrored left to right first when `mirrored`, then turned by
/// clockwise quarter turns (0-3). Any display matrix of quarter turns and mirrors is one of these
/// eight; other angles go to the nearest quarter turn.
struct UprightTransform
{
    int clockwiseQuarterTurns = 0;
    bool mirrored = false;
};
UprightTransform uprightTransform(const std::optional<DisplayMatrix> &matrix);

/// `seconds` in `timeBase` units, rounded to the nearest unit.
std::int64_t toStreamTime(double seconds, AVRational timeBase);
double toSeconds(std::int64_t time, AVRational timeBase);

} // namespace lumvar::media
