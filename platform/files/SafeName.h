#pragma once

#include <QString>

namespace lumvar {

/// Turns an identifier from outside (a job id from the service) into one file-name component
/// that means only itself: `[A-Za-z0-9_-]` stay, every other byte of its UTF-8 form becomes
/// "%XX" (so "." and "/" can never make "..", a hidden file or a sub-path). The mapping is
/// one-to-one, so two ids never share a file. An empty id becomes "%00", never an empty name.
/// A name longer than `maxSafeFileNameLength` keeps its start and ends in "~" and a hash of the
/// whole id instead, so with an extension it still fits the 255-byte limit of one file name and
/// the same id always gives the same name.
[[nodiscard]] QString safeFileName(const QString &identifier);

/// The longest name `safeFileName` gives (ASCII, so bytes and characters agree), leaving room
/// for an extension.
inline constexpr qsizetype maxSafeFileNameLength = 200;

/// The identifier percent-encoded as exactly one URL path segment ("/" and "?" included); a
/// lone "." or ".." has its dots encoded too.
[[nodiscard]] QString pathSegment(const QString &identifier);

} // namespace lumvar
