#include "service/MediaProbe.h"

#include "async/WorkerPool.h"
#include "log/Log.h"
#include "media/ImageGenerator.h"
#include "media/MediaAsset.h"

#include <cmath>
#include <exception>

namespace lumvar {

std::optional<double> loadDurationSecondsBlocking(const QString &filePath)
{
    try {
        const auto seconds = media::MediaAsset::open(filePath).durationSeconds();
        if (seconds && std::isfinite(*seconds) && *seconds > 0)
            return seconds;
    } catch (const std::exception &) {
        // Callers treat "no duration" as "not a usable movie"; the reason is not theirs to show.
    }
    return std::nullopt;
}

QCoro::Task<std::optional<double>> loadDurationSeconds(QString filePath)
{
    // Named, not temporary: g++ 12 destroys temporaries living across a co_await twice.
    auto work = [filePath] { return loadDurationSecondsBlocking(filePath); };
    auto task = runInWorker(std::move(work));
    std::optional<double> seconds = co_await std::move(task);
    co_return seconds;
}

bool isPlayableMovieBlocking(const QString &filePath)
{
    try {
        const auto asset = media::MediaAsset::open(filePath);
        return asset.hasVideoTrack() && asset.durationSeconds().has_value() && asset.holdsEverySample();
    } catch (const std::exception &) {
        return false; // not a movie, whatever the reason
    }
}

QCoro::Task<bool> isPlayableMovie(QString filePath)
{
    auto work = [filePath] { return isPlayableMovieBlocking(filePath); };
    auto task = runInWorker(std::move(work));
    const bool playable = co_await std::move(task);
    co_return playable;
}

std::optional<QImage> makeThumbnail(const QString &filePath, double seconds)
{
    try {
        media::ImageGenerator generator(filePath);
        generator.setMaximumSize(QSize(480, 270));
        // Times are asked for on a 1/600 s grid, fine enough for any frame rate in use.
        const double onGrid = std::isfinite(seconds) ? std::round(seconds * 600.0) / 600.0 : 0.0;
        return generator.copyImage(onGrid);
    } catch (const std::exception &) {
        log::line("Lumvar: 无法从 %@ 抽取缩略图", {filePath});
    }
    return std::nullopt;
}

} // namespace lumvar
