#include "media/FfmpegSetup.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <mutex>

namespace lumvar::media {

void setUpFfmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Process-wide in libavutil: it also covers FFmpeg as the player's media backend loads it.
        av_max_alloc(kLargestFfmpegAllocation);
        av_log_set_level(AV_LOG_QUIET);
    });
}

} // namespace lumvar::media
