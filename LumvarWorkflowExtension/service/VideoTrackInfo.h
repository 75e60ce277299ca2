#pragma once

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace lumvar {

namespace media {
struct VideoTrackFormat;
}

/// What a movie's first video track looks like, as displayed: the size with the display matrix
/// applied (a portrait phone clip coded 1920x1080 reports 1080x1920).
struct VideoTrackInfo
{
    std::int64_t width = 0;
    std::int64_t height = 0;
    double frameRate = 0;
    std::optional<int> bitDepth;
    std::optional<QString> chromaSubsampling;

    friend bool operator==(const VideoTrackInfo &, const VideoTrackInfo &) = default;

    /// Reads the first video track of the movie at `filePath` on the worker pool. None when the
    /// file has no video track or no usable size or frame rate; a file that cannot be read also
    /// gives none and one log line naming the file. Never throws.
    static QCoro::Task<std::optional<VideoTrackInfo>> load(QString filePath);
    /// `load` for code already off the main thread; blocks while it reads.
    static std::optional<VideoTrackInfo> loadBlocking(const QString &filePath);

    /// The record for a track format, or none when its displayed size or rate is unusable.
    static std::optional<VideoTrackInfo> fromFormat(const media::VideoTrackFormat &format);

    /// e.g. "1080p  29.97fps  10-bit 422" (parts joined by two spaces; the third only when both
    /// bit depth and chroma are known).
    [[nodiscard]] QString summary() const;

    [[nodiscard]] static QString resolutionLabel(std::int64_t width, std::int64_t height);
    [[nodiscard]] static QString frameRateLabel(double framesPerSecond);
    [[nodiscard]] static QString aspectRatioLabel(std::int64_t width, std::int64_t height);
};

} // namespace lumvar
