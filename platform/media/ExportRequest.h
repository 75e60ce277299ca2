#pragma once

#include "media/ExportPreset.h"

#include <QString>

#include <functional>

namespace lumvar::media {

enum class MovieFileType {
    Mpeg4,     // .mp4
    QuickTime, // .mov
};

/// A span of a movie in seconds from its start.
struct TimeRange
{
    double startSeconds = 0;
    double durationSeconds = 0;

    [[nodiscard]] double endSeconds() const { return startSeconds + durationSeconds; }
    friend bool operator==(const TimeRange &, const TimeRange &) = default;
};

/// Everything one export writes, fixed before it starts.
struct ExportRequest
{
    QString sourcePath;
    QString outputPath;
    MovieFileType fileType = MovieFileType::Mpeg4;
    TimeRange timeRange;
    /// Moves the index to the front (MPEG-4 "faststart") so the file plays while it downloads.
    bool optimizeForNetworkUse = false;
};

/// What a running export job sees of its session: where to report progress (0...1) and whether
/// to stop. `throwIfCancelled` throws `Cancelled`.
struct ExportControl
{
    std::function<void(double)> reportProgress;
    std::function<void()> throwIfCancelled;
};

} // namespace lumvar::media
