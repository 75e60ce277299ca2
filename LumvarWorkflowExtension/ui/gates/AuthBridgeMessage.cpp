/*
 * Turns a post from a page's script bridge into a typed message and decides whether a page's
 * address belongs to the service. read requires an object with a string type and a version whose
 * integer part is 1, and it takes a session id only for purchases. isFromService compares scheme,
 * host and effective port.
 */
#include "ui/gates/AuthBridgeMessage.h"

#include <QJsonObject>

#include <cmath>

namespace lumvar {

namespace {

/// The version's integer part, as the pages' script bridge converts it: numbers lose their
/// fraction, booleans are 0 or 1, anything else has no version.
std::optional<double> versionOf(const QJsonValue &value)
{
    // A boolean true therefore counts as version 1 and passes, while false gives 0.
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Non-finite numbers yield no version, so trunc only ever sees finite values.
    if (!std::isfinite(number))
        return std::nullopt;
    return std::trunc(number);
}

} // namespace

std::optional<AuthBridgeMessage> AuthBridgeMessage::read(const QJsonValue &body)
{
    if (!body.isObject())
        return std::nullopt;
    const QJsonObject object = body.toObject();
    const QJsonValue type = object.value(QLatin1String("type"));
    if (!type.isString())
        return std::nullopt;
    // For example, 1.9 truncates to 1 and passes, while 2, or the string "1", has no version 1 and
    // is rejected.
    if (versionOf(object.value(QLatin1String("version"))) != 1.0)
        return std::nullopt;

    AuthBridgeMessage message;
    if (type.toString() == QLatin1String("loginCompleted")) {
        message.type = Type::loginCompleted;
    } else if (type.toString() == QLatin1String("purchaseCompleted")) {
        message.type = Type::purchaseCompleted;
        const QJsonValue sessionId = object.value(QLatin1String("sessionId"));
        if (sessionId.isString())
            message.sessionId = sessionId.toString();
    } else {
        return std::nullopt;
    }
    return message;
}

bool AuthBridgeMessage::isFromService(const QUrl &pageUrl, const QUrl &baseURL)
{
    const QString pageHost = pageUrl.host(QUrl::FullyEncoded);
    const QString baseHost = baseURL.host(QUrl::FullyEncoded);
    if (pageHost.isEmpty() || baseHost.isEmpty())
        return false;
    const QString scheme = baseURL.scheme().toLower();
    // A missing port falls back to the scheme's default, so https on the same host with and
    // without :443 matches. For other schemes, both sides must carry the same explicit port or
    // neither may have one.
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    return pageUrl.scheme().compare(scheme, Qt::CaseInsensitive) == 0
           && pageHost.compare(baseHost, Qt::CaseInsensitive) == 0
           && pageUrl.port(defaultPort) == baseURL.port(defaultPort);
}

} // namespace lumvar
