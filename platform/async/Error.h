#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace lumvar {

/// Base of every error this system raises on purpose. `description()` is the text an editor may
/// see, so it never carries an address, a cookie or a token.
class Error : public std::exception
{
public:
    explicit Error(QString description);

    [[nodiscard]] QString description() const { return m_description; }
    [[nodiscard]] const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

/// The text an editor may see for any failure: an `Error`'s description, else the exception's
/// own message.
[[nodiscard]] QString errorDescription(const std::exception &error);
[[nodiscard]] QString errorDescription(const std::exception_ptr &error);

/// Raised when our own cancellation token ends an operation. Never shown, never logged as a
/// failure. Deliberately not an `Error`: code that shows errors must not catch it by accident.
class Cancelled final : public std::exception
{
public:
    [[nodiscard]] const char *what() const noexcept override { return "cancelled"; }
};

} // namespace lumvar
