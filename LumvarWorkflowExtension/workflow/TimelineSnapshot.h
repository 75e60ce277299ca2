#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace lumvar {

/// Where the editor is in the host, as the timeline bridge delivers it.
struct TimelineSnapshot
{
    QString hostName;
    QString hostVersion;
    /// The open sequence's name, or "Active timeline" when none is open.
    QString sequenceName;
    /// Never negative.
    double playheadSeconds = 0;

    /// What is shown while the host or its timeline cannot be reached.
    [[nodiscard]] static TimelineSnapshot fallback();

    friend bool operator==(const TimelineSnapshot &, const TimelineSnapshot &) = default;
};

/// Process-wide addresses from the build settings, each made once on first use. A setting that
/// is not a valid absolute URL stops the process with a message naming the setting: there is no
/// sensible address to fall back to, and a build like that must not ship.
[[nodiscard]] const QUrl &appcastURL();
[[nodiscard]] const QUrl &updateURL();
[[nodiscard]] const QUrl &promptGuideURL();
[[nodiscard]] const QUrl &promptExamplesURL();

/// `text` as a URL when it is a valid absolute one.
[[nodiscard]] std::optional<QUrl> absoluteURLSetting(const QString &text);

} // namespace lumvar
