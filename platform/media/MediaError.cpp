#include "media/MediaError.h"

extern "C" {
#include <libavutil/error.h>
}

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

MediaError::MediaError(QString description, int code)
    : Error(std::move(description))
    , m_code(code)
{
}

int checkAv(int result, const char *step)
{
    if (result >= 0)
        return result;
    // av_err2str is a compound-literal macro that C++ rejects, hence the local buffer.
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(result, reason, sizeof reason) < 0)
        qstrncpy(reason, "unknown error", sizeof reason);
    // Almost always a forged or damaged header whose sizes went past FFmpeg's allocation cap
    // (FfmpegSetup.h), so the log says what the file did rather than blaming the machine.
    if (result == AVERROR(ENOMEM))
        throw MediaError(u"%1: the file asks for more memory than any real movie needs (%2)"_s.arg(
                             QLatin1String(step), QString::fromUtf8(reason)),
                         result);
    throw MediaError(u"%1: %2"_s.arg(QLatin1String(step), QString::fromUtf8(reason)), result);
}

} // namespace lumvar
