#pragma once

#include <string>

namespace standin {

/// The update feed in each of its test modes: "newer" (a build above the panel's), "same" (the
/// panel's own build), "malformed" (broken XML after a complete item), "missing" (404) and
/// "stall" (the answer never comes; the server holds the request).
class AppcastFeed
{
public:
    [[nodiscard]] static bool isKnownMode(const std::string &mode);
    /// The feed text for a mode other than "missing" and "stall".
    [[nodiscard]] static std::string body(const std::string &mode);
};

} // namespace standin
