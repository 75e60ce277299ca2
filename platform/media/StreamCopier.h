#pragma once

#include "media/ExportRequest.h"

#include <cstddef>
#include <vector>

namespace lumvar::media {

/// Copies a time range of a movie into a new file without re-encoding. The copy starts at the
/// video keyframe at or before the range's start (a copy cannot start elsewhere) and is written
/// without an edit list hiding that lead-in: that keyframe is shown at 0, so the output's
/// measured length is its real length. At the range's end, pictures shown later but decoded
/// before a picture inside the range are kept too (with B-frames that picture is predicted from
/// them), so a range ending before the movie's end may run a few frames longer. Every track keeps
/// its distance from that keyframe as in the source (sound that starts late or early stays in
/// sync). Copies the first video track with its pixel shape and display matrix, and the movie's
/// sound track (`firstDecodableAudioStream`); fails when the container does not take one of
/// their codecs. One job per instance; runs on the caller's thread.
class StreamCopier
{
public:
    /// The most pictures shown after the range's end that the copy holds back while waiting for
    /// a picture inside the range that is decoded after them. Such a picture is shown before all
    /// of them, so the decoder must hold them all at once: H.264 and HEVC allow at most 16 frames
    /// (32 field pictures) in their reordering buffer. Past that, nothing held can be needed; the
    /// room above it is margin. It also bounds memory when a movie's decode times never get past
    /// the end, which would otherwise hold the rest of the movie. Past it the copy drops the
    /// pictures but reads on for sound stored after them, until every sound track has passed
    /// the end.
    static constexpr std::size_t kMostPicturesHeldPastEnd = 64;

    explicit StreamCopier(ExportRequest request);

    /// Throws `MediaError`, or `Cancelled` through `control`.
    void run(const ExportControl &control);

    /// The file types whose container takes every track the copy carries (the video track and
    /// the sound track). Empty when unreadable.
    [[nodiscard]] static std::vector<MovieFileType> supportedFileTypes(const QString &sourcePath);

private:
    ExportRequest m_request;
};

} // namespace lumvar::media
