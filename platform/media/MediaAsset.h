#pragma once

#include "media/FFmpegHandles.h"
#include "media/MovieInput.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace lumvar::media {

/// What a movie's first video track says about itself, as its container and codec describe it.
struct VideoTrackFormat
{
    /// Coded size times the sample aspect ratio, before the display matrix.
    double naturalWidth = 0;
    double naturalHeight = 0;
    /// The display matrix's linear part (a, b, c, d); identity when the track has none.
    double a = 1, b = 0, c = 0, d = 1;
    /// Average frame rate, else the base rate, narrowed to single precision as containers state
    /// it; 0 when neither is known.
    float nominalFrameRate = 0;
    /// The sample description's four-character code, first character first ("avc1", "v210").
    QString mediaSubtype;
    /// Bits per colour component of the decoded pixel format, when known.
    std::optional<int> bitsPerComponent;
    /// The sample description's depth field (bits per pixel), when stated.
    std::optional<int> depth;
};

/// A local movie opened for probing. Each instance opens the file once and reads only what is
/// asked for. Not thread-safe; make one per thread. Throws `MediaError` on read failures.
class MediaAsset
{
public:
    /// Opens the header. Throws `MediaError`.
    static MediaAsset open(const QString &path);

    /// The longest duration taken for a real movie: one day (see `durationSeconds`).
    static constexpr double kLongestMovieSeconds = 24.0 * 60 * 60;

    /// The movie's duration in seconds as its header states it; none when it states none, or a
    /// number that no movie has: not finite, not above 0, or longer than `kLongestMovieSeconds`.
    [[nodiscard]] std::optional<double> durationSeconds() const;

    /// Whether the movie has a video track (cover art does not count).
    [[nodiscard]] bool hasVideoTrack() const;

    /// Whether every sample the movie's index lists lies within the file. A movie whose index
    /// sits in front still opens when its tail is missing; only this tells that it is not whole.
    [[nodiscard]] bool holdsEverySample() const;

    /// The first video track's format, reading a few packets when the header lacks codec
    /// details. None without a video track. Throws `MediaError`.
    [[nodiscard]] std::optional<VideoTrackFormat> firstVideoTrackFormat();

    [[nodiscard]] AVFormatContext *context() const { return m_context.get(); }

private:
    explicit MediaAsset(InputFormatContext context);

    InputFormatContext m_context;
};

} // namespace lumvar::media
