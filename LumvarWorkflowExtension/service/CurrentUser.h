#pragma once

#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace lumvar {

/// The signed-in user, as the service's session record carries it.
struct CurrentUser
{
    QString id;
    std::optional<QString> name;
    QString email;
    std::optional<QUrl> image;

    static CurrentUser fromJson(const nlohmann::json &json);

    /// The trimmed name, or else the part of the e-mail before its first "@".
    [[nodiscard]] QString displayName() const;
    /// Up to two user-perceived characters of the display name, upper-cased: the first letters of
    /// its first two words, or its first two characters when it is one word.
    [[nodiscard]] QString initials() const;

    bool operator==(const CurrentUser &) const = default;
};

} // namespace lumvar
