#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace lumvar {

/// One release announced by the update feed.
struct AppcastRelease
{
    std::int64_t build = 0; ///< the release's build number, compared with our own
    QString shortVersion;   ///< the version shown to the editor (may be empty)

    friend bool operator==(const AppcastRelease &, const AppcastRelease &) = default;
};

/// Reads an update feed (an RSS "appcast") and picks the release with the greatest build, the
/// earliest in the feed among equal builds.
///
/// The feed comes from outside, so anything but a plain, modest document gives no release: a
/// feed larger than `maximumFeedBytes`, nested deeper than `maximumDepth`, carrying a DTD (no
/// entity is ever declared or expanded), or not well-formed, whatever complete items came
/// before the fault. Namespace processing is on, so a `sparkle:` prefix must be declared.
/// CDATA sections contribute no text. Pure function; any thread.
class AppcastParser
{
public:
    static constexpr qsizetype maximumFeedBytes = 4 * 1024 * 1024;
    static constexpr int maximumDepth = 64;

    [[nodiscard]] static std::optional<AppcastRelease> parse(const QByteArray &feed);
};

/// The build-number rule: an optional single "+" or "-", then one or more ASCII digits, within
/// the 64-bit range; no white space or anything else.
[[nodiscard]] std::optional<std::int64_t> parseDecimalInteger(QStringView text);

} // namespace lumvar
