#pragma once

#include <QString>
#include <QUrl>

namespace lumvar {

/// Rules for addresses that come from the build settings or from the service's answers.
class ServiceAddress
{
public:
    [[nodiscard]] static bool isLoopbackHost(const QString &host);
    /// https anywhere, or http to a loopback host (the local stand-in); nothing else.
    [[nodiscard]] static bool isAccepted(const QUrl &url);
};

} // namespace lumvar
