#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumvar {

/// What the service's sign-in and pricing pages post to the panel when they are done, and the
/// rules by which a post is believed. Nothing is ever answered to the page.
struct AuthBridgeMessage
{
    enum class Type { loginCompleted, purchaseCompleted };

    Type type = Type::loginCompleted;
    /// The purchase's session id; none when the member is absent or not a string.
    std::optional<QString> sessionId;

    /// The message in `body`, or none when it is not one we act on: the body must be an object
    /// whose "type" is a known string and whose "version" is a number with integer part 1 (a
    /// boolean counts as 0 or 1).
    [[nodiscard]] static std::optional<AuthBridgeMessage> read(const QJsonValue &body);

    /// Whether a page showing `pageUrl` may speak for the service at `baseURL`: same scheme, host
    /// (in any case) and port. A page without a host, or a base without one, is never believed.
    [[nodiscard]] static bool isFromService(const QUrl &pageUrl, const QUrl &baseURL);

    bool operator==(const AuthBridgeMessage &) const = default;
};

} // namespace lumvar
