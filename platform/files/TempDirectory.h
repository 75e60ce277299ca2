#pragma once

#include "async/Error.h"

#include <QString>

namespace lumvar {

/// The temporary folders the system writes into. All live under one private root.
enum class TempFolder {
    Prepared,      // "LumvarPrepared": clips brought within the upload limits
    Generated,     // "LumvarGenerated": downloaded results, one file per job
    HistoryExport, // "LumvarHistoryExport": copies of history results made for dragging
    DragExport,    // "LumvarDragExport": copies of tool results made for dragging
};

/// The root or one of its folders could not be made or is not safely ours.
class TempDirectoryError final : public Error
{
public:
    using Error::Error;
};

/// The user's private temporary directory: `<QDir::tempPath()>/lumvar-<uid>`, mode 0700. Other
/// users on the machine share /tmp, so the root must be ours, a real folder (not a link) and
/// closed to others, or nothing is written (fail closed). Thread-safe.
class TempDirectory
{
public:
    /// The checked root, made on demand. Throws `TempDirectoryError`.
    [[nodiscard]] static QString root();
    /// The folder's name, e.g. "LumvarGenerated".
    [[nodiscard]] static QString folderName(TempFolder folder);
    /// The folder's absolute path under the root, made on demand with its parents.
    /// Throws `TempDirectoryError`.
    [[nodiscard]] static QString ensure(TempFolder folder);
};

} // namespace lumvar
