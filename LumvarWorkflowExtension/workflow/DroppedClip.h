#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QMimeData;

namespace lumvar {

/// A clip received from the host by drag and drop.
struct DroppedClip
{
    QString name;
    /// As the dropped XML states it (none for plain file drags); once prepared, the prepared
    /// file's duration.
    std::optional<double> durationSeconds;
    /// None when the XML names no usable source.
    std::optional<QUrl> mediaURL;

    friend bool operator==(const DroppedClip &, const DroppedClip &) = default;

    /// The host's XML drag types, newest first. Used as MIME format names.
    [[nodiscard]] static const QStringList &acceptedPasteboardTypes();

    /// Reads a drop: the host's XML in the newest version that yields a clip, else the first
    /// local movie or video file. None when neither gives a clip.
    [[nodiscard]] static std::optional<DroppedClip> fromPasteboard(const QMimeData &pasteboard);

    /// Reads the host's XML. The bytes come from outside: anything that is not a well-formed,
    /// reasonably sized document gives none.
    [[nodiscard]] static std::optional<DroppedClip> fromFCPXML(const QByteArray &xml);

    /// "HH:MM:SS:FF" at 30 frames per second, truncated; "Unknown duration" without a
    /// (finite, non-negative) duration.
    [[nodiscard]] QString durationText() const;
};

/// Parses the host's time notation: "10s", "10", "3003/600s". None when it is neither a number
/// nor a fraction with a non-zero denominator.
[[nodiscard]] std::optional<double> parseFCPXMLDuration(const QString &text);

} // namespace lumvar
