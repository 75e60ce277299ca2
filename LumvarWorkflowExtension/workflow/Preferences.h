#pragma once

#include <QString>

namespace lumvar {

/// The editor's stored yes/no choices, kept across runs in the user's settings (organisation
/// "Lumvar"). A key that was never written reads as false. Main thread.
class Preferences
{
public:
    /// The result preview plays muted.
    static inline const QString previewPlaybackMuted = QStringLiteral("previewPlaybackMuted");
    /// The editor closed the prompt tip shown over a result.
    static inline const QString promptResultTipDismissed = QStringLiteral("promptResultTipDismissed");

    /// The user's settings.
    Preferences() = default;
    /// An INI file at `filePath` instead: tests keep their choices out of the user's settings.
    explicit Preferences(QString filePath);

    [[nodiscard]] bool value(const QString &key) const;
    void setValue(const QString &key, bool value);

private:
    QString m_filePath;
};

} // namespace lumvar
