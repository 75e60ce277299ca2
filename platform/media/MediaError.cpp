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
    throw MediaError(u"%1: %2"_s.arg(QLatin1String(step), QString::fromUtf8(reason)), result);
}

} // namespace lumvar
