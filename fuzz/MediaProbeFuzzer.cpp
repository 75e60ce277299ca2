// A movie file is outside input too: a dragged or downloaded clip may be truncated or forged.
// The bytes go through a file because the movie reader opens paths only, as the panel does.
// FFmpeg runs as the product sets it up (its allocation cap included), so a forged header that
// asks for gigabytes fails here as it does in the panel; scripts/fuzz limits single allocations
// and resident memory so that an input getting round the cap is reported.

#include "media/FfmpegSetup.h"
#include "media/MediaAsset.h"
#include "service/MediaProbe.h"
#include "service/VideoTrackInfo.h"

#include <QString>

extern "C" {
#include <libavutil/mem.h>
}

#include <cstddef>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

using namespace lumvar;

namespace {

std::filesystem::path movieDirectory;
std::filesystem::path moviePath;

void removeMovieDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(movieDirectory, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The product's entry points do this too; doing it first makes it hold for every input.
    media::setUpFfmpeg();
    // For hunting the inputs the cap is there for: without it, libFuzzer's -malloc_limit_mb
    // reports the forged sizes FFmpeg would otherwise believe (FFmpeg's own default, INT_MAX).
    if (std::getenv("LUMVAR_FUZZ_WITHOUT_ALLOCATION_CAP") != nullptr)
        av_max_alloc(INT_MAX);
    std::string pattern = (std::filesystem::temp_directory_path() / "lumvar-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    movieDirectory = pattern;
    moviePath = movieDirectory / "input.mp4";
    std::atexit(removeMovieDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        std::ofstream file(moviePath, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(data), std::streamsize(size));
        if (!file)
            std::abort();
    }
    const QString path = QString::fromStdString(moviePath.string());

    (void)loadDurationSecondsBlocking(path);
    try {
        auto asset = media::MediaAsset::open(path);
        (void)asset.hasVideoTrack();
        if (const auto format = asset.firstVideoTrackFormat()) {
            if (const auto info = VideoTrackInfo::fromFormat(*format)) {
                (void)info->summary();
                (void)VideoTrackInfo::aspectRatioLabel(info->width, info->height);
            }
        }
    } catch (const std::exception &) {
        // MediaError: an unreadable movie is an answer, not a fault.
    }
    return 0;
}
