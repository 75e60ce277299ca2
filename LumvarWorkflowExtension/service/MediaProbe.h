#pragma once

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <optional>

namespace lumvar {

/// How long the movie at `filePath` lasts, in seconds. Runs on the worker pool, so it is safe to
/// await from the main thread. None when the file cannot be opened as a movie or its duration is
/// not finite and greater than 0. Never throws, never logs.
QCoro::Task<std::optional<double>> loadDurationSeconds(QString filePath);

/// `loadDurationSeconds` for code that already runs off the main thread; blocks while it reads.
std::optional<double> loadDurationSecondsBlocking(const QString &filePath);

/// Whether the file at `filePath` is a whole movie one can play: it opens as one, has a video
/// track, states a duration, and holds every sample its index lists (a movie cut short is not
/// whole even when its index, written in front, still opens). Runs on the worker pool. Never
/// throws, never logs.
QCoro::Task<bool> isPlayableMovie(QString filePath);

/// `isPlayableMovie` for code that already runs off the main thread; blocks while it reads.
bool isPlayableMovieBlocking(const QString &filePath);

/// One frame near `seconds`, upright as displayed and scaled down (never up) to fit 480x270,
/// keeping its aspect ratio. Synchronous; callable from any thread (it decodes one frame, so keep
/// it off the main thread unless a drag needs it right away). On failure logs the file's path and
/// returns none.
std::optional<QImage> makeThumbnail(const QString &filePath, double seconds);

} // namespace lumvar
