#pragma once

#include "async/Error.h"

namespace lumvar {

/// A media file could not be read or written. The description names the step and FFmpeg's reason,
/// never the file's path (callers add the file name where their log line wants it).
class MediaError final : public Error
{
public:
    explicit MediaError(QString description, int code = 0);

    /// FFmpeg's negative AVERROR code, or 0 when the failure is ours.
    [[nodiscard]] int code() const noexcept { return m_code; }

private:
    int m_code = 0;
};

/// Returns `result` unchanged when it is not negative; otherwise throws `MediaError` with `step`
/// and FFmpeg's text for the code. The one place where AVERROR turns into an exception.
int checkAv(int result, const char *step);

} // namespace lumvar
