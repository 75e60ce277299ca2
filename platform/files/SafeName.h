#pragma once

#include <QString>

namespace lumvar {

/// Turns an identifier from outside (a job id from the service) into one file-name component
/// that means only itself: `[A-Za-z0-9_-]` stay, every other byte of its UTF-8 form becomes
/// "%XX" (so "." and "/" can never make "..", a hidden file or a sub-path). The mapping is
/// one-to-one, so two ids never share a file. An empty id becomes "%00", never an empty name.
[[nodiscard]] QString safeFileName(const QString &identifier);

/// The identifier percent-encoded as exactly one URL path segment ("/" and "?" included).
[[nodiscard]] QString pathSegment(const QString &identifier);

} // namespace lumvar
