#include "service/TransportError.h"

namespace lumvar {

namespace {
QString describe(TransportError::Kind kind)
{
    switch (kind) {
    case TransportError::Kind::TimedOut:
        return QStringLiteral("The request timed out.");
    case TransportError::Kind::HostNotFound:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case TransportError::Kind::CannotConnect:
        return QStringLiteral("Could not connect to the server.");
    case TransportError::Kind::ConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case TransportError::Kind::Secure:
        return QStringLiteral("A secure connection to the server cannot be made.");
    case TransportError::Kind::Other:
        break;
    }
    return QStringLiteral("The network request could not be completed.");
}
} // namespace

TransportError::TransportError(Kind kind)
    : Error(describe(kind))
    , m_kind(kind)
{
}

TransportError TransportError::fromReply(QNetworkReply::NetworkError error, bool timedOut)
{
    if (timedOut)
        return TransportError(Kind::TimedOut);
    switch (error) {
    case QNetworkReply::TimeoutError:
        return TransportError(Kind::TimedOut);
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return TransportError(Kind::HostNotFound);
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return TransportError(Kind::CannotConnect);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    // The connection closed before the answer and the request is one that is never sent twice.
    case QNetworkReply::ContentReSendError:
        return TransportError(Kind::ConnectionLost);
    case QNetworkReply::SslHandshakeFailedError:
        return TransportError(Kind::Secure);
    default:
        return TransportError(Kind::Other);
    }
}

} // namespace lumvar
