#pragma once

#include "workflow/AppAlert.h"
#include "workflow/DroppedClip.h"

#include <QCoroTask>
#include <QUrl>

#include <cstdint>
#include <variant>

namespace lumvar::SourceClipValidator {

/// The clip can be prepared: its measured duration and size.
struct Accepted
{
    double durationSeconds = 0;
    std::int64_t fileSizeBytes = 0;

    friend bool operator==(const Accepted &, const Accepted &) = default;
};

/// The clip cannot be used; `alert` is what the editor is shown.
struct Rejected
{
    AppAlert alert;

    friend bool operator==(const Rejected &, const Rejected &) = default;
};

using Outcome = std::variant<Accepted, Rejected>;

/// Decides whether the clip's media file can be used at all: an MP4 or QuickTime movie that is a
/// readable, non-empty local file lasting longer than 0.05 seconds. Runs on the worker pool;
/// never throws, logs nothing and raises no alert itself.
[[nodiscard]] QCoro::Task<Outcome> validate(DroppedClip clip);

/// `validate` for code already off the main thread; blocks while the file is probed.
[[nodiscard]] Outcome validateBlocking(const DroppedClip &clip);

/// True for the extensions "mp4" and "mov" in any case; a file without extension is judged by
/// its content. Any other extension is false without looking at the content.
[[nodiscard]] bool isSupportedVideo(const QUrl &url);

} // namespace lumvar::SourceClipValidator
