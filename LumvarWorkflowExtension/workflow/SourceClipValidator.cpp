#include "workflow/SourceClipValidator.h"

#include "workflow/ReferenceVideoPreparer.h"

#include "async/WorkerPool.h"
#include "service/GenerationManager.h"
#include "service/MediaProbe.h"

#include <QFileInfo>
#include <QMimeDatabase>

using namespace Qt::Literals::StringLiterals;

namespace lumvar::SourceClipValidator {

namespace {
// A clip this short has no frame worth extending.
constexpr double shortestDurationSeconds = 0.05;
} // namespace

bool isSupportedVideo(const QUrl &url)
{
    const QString extension = QFileInfo(url.path()).suffix().toLower();
    if (GenerationManager::supportedVideoExtensions().contains(extension))
        return true;
    if (!extension.isEmpty())
        return false;
    if (!url.isLocalFile())
        return false;
    const QFileInfo file(url.toLocalFile());
    if (!file.isFile())
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    return type.inherits(u"video/mp4"_s) || type.inherits(u"video/quicktime"_s);
}

Outcome validateBlocking(const DroppedClip &clip)
{
    try {
        if (!clip.mediaURL)
            return Rejected{AppAlert::clipLoadFailed()};
        const QUrl &url = *clip.mediaURL;
        if (!isSupportedVideo(url))
            return Rejected{AppAlert::unsupportedFile()};
        // The address may come from a dragged document: only a local file is ever opened, so
        // anything else has no readable size and stops here.
        const std::optional<std::int64_t> size =
            url.isLocalFile() ? ReferenceVideoPreparer::fileSize(url.toLocalFile()) : std::nullopt;
        if (!size || *size < 1)
            return Rejected{AppAlert::clipLoadFailed()};
        const std::optional<double> duration = loadDurationSecondsBlocking(url.toLocalFile());
        if (!duration || !(*duration > shortestDurationSeconds))
            return Rejected{AppAlert::notAVideo()};
        return Accepted{*duration, *size};
    } catch (...) {
        // Validation never fails as such; whatever went wrong means the clip could not be read.
        return Rejected{AppAlert::clipLoadFailed()};
    }
}

QCoro::Task<Outcome> validate(DroppedClip clip)
{
    // Named lambda and task: g++ 12 destroys the captures of a temporary inside co_await twice.
    auto work = [clip = std::move(clip)] { return validateBlocking(clip); };
    auto task = runInWorker(std::move(work));
    // Awaited into a local: g++ 12 mishandles temporaries in a full-expression with co_await.
    Outcome outcome = co_await std::move(task);
    co_return outcome;
}

} // namespace lumvar::SourceClipValidator
