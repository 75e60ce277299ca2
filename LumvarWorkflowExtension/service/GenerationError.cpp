#include "service/GenerationError.h"

namespace lumvar {

GenerationError::GenerationError(Kind kind, QString description)
    : Error(std::move(description))
    , m_kind(kind)
{
}

GenerationError GenerationError::unreadableFile(const QString &fileName)
{
    return GenerationError(Kind::UnreadableFile, QStringLiteral("Cannot read the source clip ") + fileName + QStringLiteral("."));
}

GenerationError GenerationError::jobFailed(const QString &message)
{
    return GenerationError(Kind::JobFailed, message);
}

GenerationError GenerationError::notLoggedIn()
{
    return GenerationError(Kind::NotLoggedIn, QStringLiteral("Please sign in before generating."));
}

GenerationError GenerationError::timedOut()
{
    return GenerationError(Kind::TimedOut, QStringLiteral("Video generation timed out. Please try again."));
}

GenerationError GenerationError::downloadFailed()
{
    return GenerationError(Kind::DownloadFailed, QStringLiteral("Generated video could not be downloaded."));
}

QString GenerationError::analyticsCode() const
{
    switch (m_kind) {
    case Kind::UnreadableFile:
        return QStringLiteral("unreadable_file");
    case Kind::JobFailed:
        return QStringLiteral("job_failed");
    case Kind::NotLoggedIn:
        return QStringLiteral("not_logged_in");
    case Kind::TimedOut:
        return QStringLiteral("timed_out");
    case Kind::DownloadFailed:
        return QStringLiteral("download_failed");
    }
    Q_UNREACHABLE();
}

QString GenerationError::analyticsCodeOf(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const GenerationError &generationError) {
        return generationError.analyticsCode();
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

} // namespace lumvar
