#include "service/MediaProbe.h"

#include "async/WorkerPool.h"
#include "log/Log.h"
#include "media/ImageGenerator.h"
#include "media/MediaAsset.h"

#include <cmath>
#include <cstdint>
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

namespace {

// Whether every sample the movie's index lists lies within the file. A movie whose index sits in
// front still opens when its tail is missing; only this tells that the samples are not all there.
bool samplesWithinFile(AVFormatContext *context)
{
    const std::int64_t fileSize = context->pb ? avio_size(context->pb) : -1;
    if (fileSize < 0)
        return false;
    for (unsigned s = 0; s < context->nb_streams; ++s) {
        AVStream *stream = context->streams[s];
        const int count = avformat_index_get_entries_count(stream);
        for (int i = 0; i < count; ++i) {
            const AVIndexEntry *entry = avformat_index_get_entry(stream, i);
            if (entry && entry->pos + entry->size > fileSize)
                return false;
        }
    }
    return true;
}

} // namespace

bool isPlayableMovieBlocking(const QString &filePath)
{
    try {
        const auto asset = media::MediaAsset::open(filePath);
        return asset.hasVideoTrack() && asset.durationSeconds().has_value() && samplesWithinFile(asset.context());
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
