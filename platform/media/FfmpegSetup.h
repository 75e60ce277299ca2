#pragma once

#include <cstddef>

namespace lumvar::media {

/// The largest block FFmpeg may allocate at once: 512 MiB. A movie's header states the sizes of
/// its sample tables and codec data, and FFmpeg's demuxer believes them: a forged file of under a
/// kilobyte made it allocate (and touch) gigabytes. With the cap such a file fails at once with
/// "Cannot allocate memory". Real movies stay below it with room: the largest decoded picture a
/// camera or grading tool writes, 8K DCI (8192x4320) in a packed 16-bit RGBA format, is one block
/// of 270 MiB (4K 10-bit is about 24 MiB), and the sample tables of an hour of 60 fps video are a
/// few MiB.
inline constexpr std::size_t kLargestFfmpegAllocation = std::size_t{512} << 20;

/// Sets FFmpeg up for this process: the allocation cap above and no console logging (failures
/// reach us as error codes). Thread-safe and idempotent; the media layer calls it before any
/// other FFmpeg call (every movie is opened through `openMovieInput`, which calls it first).
void setUpFfmpeg();

} // namespace lumvar::media
