#pragma once

#include "async/Error.h"

#include <exception>

namespace lumvar {

/// The generation pipeline's own failures, with the editor-facing text and the code that usage
/// analytics reports for them.
class GenerationError final : public Error
{
public:
    enum class Kind { UnreadableFile, JobFailed, NotLoggedIn, TimedOut, DownloadFailed };

    [[nodiscard]] static GenerationError unreadableFile(const QString &fileName);
    [[nodiscard]] static GenerationError jobFailed(const QString &message);
    [[nodiscard]] static GenerationError notLoggedIn();
    [[nodiscard]] static GenerationError timedOut();
    [[nodiscard]] static GenerationError downloadFailed();

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QString analyticsCode() const;

    /// The "Error Code" of any failure: a generation error's own code, "unknown" for the rest.
    [[nodiscard]] static QString analyticsCodeOf(const std::exception_ptr &error);

private:
    GenerationError(Kind kind, QString description);

    Kind m_kind;
};

} // namespace lumvar
