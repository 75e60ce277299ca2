#pragma once

#include "async/Error.h"

namespace lumvar {

/// The service client's own failures; `description()` is what the editor sees.
class APIClientError final : public Error
{
public:
    enum class Kind {
        InvalidURL,      // the path did not resolve into a URL
        HttpStatus,      // a status outside 200...299 without a service message
        Server,          // the service's own "error" message
        InvalidResponse, // the answer was not an HTTP response
    };

    [[nodiscard]] static APIClientError invalidURL(const QString &path);
    [[nodiscard]] static APIClientError httpStatus(int status);
    [[nodiscard]] static APIClientError server(const QString &message);
    [[nodiscard]] static APIClientError invalidResponse();

    [[nodiscard]] Kind kind() const { return m_kind; }
    /// The HTTP status of `HttpStatus`, 0 otherwise.
    [[nodiscard]] int status() const { return m_status; }
    /// The path of `InvalidURL` or the message of `Server`.
    [[nodiscard]] QString text() const { return m_text; }

private:
    APIClientError(Kind kind, QString description, int status, QString text);

    Kind m_kind;
    int m_status = 0;
    QString m_text;
};

} // namespace lumvar
