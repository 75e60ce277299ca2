#include "service/APIClientError.h"

namespace lumvar {

APIClientError::APIClientError(Kind kind, QString description, int status, QString text)
    : Error(std::move(description))
    , m_kind(kind)
    , m_status(status)
    , m_text(std::move(text))
{
}

APIClientError APIClientError::invalidURL(const QString &path)
{
    return APIClientError(Kind::InvalidURL, QStringLiteral("Invalid API path: ") + path, 0, path);
}

APIClientError APIClientError::httpStatus(int status)
{
    return APIClientError(Kind::HttpStatus,
                          QStringLiteral("The server returned HTTP ") + QString::number(status) + QStringLiteral("."),
                          status, QString());
}

APIClientError APIClientError::server(const QString &message)
{
    return APIClientError(Kind::Server, message, 0, message);
}

APIClientError APIClientError::invalidResponse()
{
    return APIClientError(Kind::InvalidResponse, QStringLiteral("The server returned an invalid response."), 0,
                          QString());
}

} // namespace lumvar
