#pragma once

#include <QString>
#include <QUuid>

namespace lumvar {

/// A modal alert. Identity (for the overlay's transitions) is `id`; equality compares all fields.
struct AppAlert
{
    QUuid id = QUuid::createUuid();
    QString title;
    QString message;
    QString dismissTitle;

    friend bool operator==(const AppAlert &, const AppAlert &) = default;

    // The clip presets, each made once per process so that raising one again carries the same
    // id and compares equal. Safe to read from any thread.
    [[nodiscard]] static const AppAlert &clipLoadFailed();
    [[nodiscard]] static const AppAlert &unsupportedFile();
    [[nodiscard]] static const AppAlert &notAVideo();
    [[nodiscard]] static const AppAlert &clipPrepareFailed();
};

} // namespace lumvar
