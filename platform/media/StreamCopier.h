#pragma once

#include "media/ExportRequest.h"

#include <vector>

namespace lumvar::media {

/// Copies a time range of a movie into a new file without re-encoding. The copy starts at the
/// video keyframe at or before the range's start (a copy cannot start elsewhere) and is written
/// without an edit list hiding that lead-in: that keyframe is shown at 0, so the output's
/// measured length is its real length. Every track keeps its distance from that keyframe as in
/// the source (sound that starts late or early stays in sync). Copies the first video track, the
/// audio tracks the container takes, and the display matrix. One job per instance; runs on the
/// caller's thread.
class StreamCopier
{
public:
    explicit StreamCopier(ExportRequest request);

    /// Throws `MediaError`, or `Cancelled` through `control`.
    void run(const ExportControl &control);

    /// The file types whose container takes the source's video track. Empty when unreadable.
    [[nodiscard]] static std::vector<MovieFileType> supportedFileTypes(const QString &sourcePath);

private:
    ExportRequest m_request;
};

} // namespace lumvar::media
