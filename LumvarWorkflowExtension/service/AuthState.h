#pragma once

#include <QString>

#include <utility>

namespace lumvar {

/// Whether the editor is signed in to the cloud service, as the session check last found it.
/// Two `failed` states are equal when their messages are.
class AuthState
{
public:
    enum class Kind { notChecked, checking, signedOut, waitingForLogin, signedIn, failed };

    AuthState() = default;

    static AuthState notChecked() { return AuthState(Kind::notChecked); }
    static AuthState checking() { return AuthState(Kind::checking); }
    static AuthState signedOut() { return AuthState(Kind::signedOut); }
    /// The sign-in page is shown and the editor has not finished signing in.
    static AuthState waitingForLogin() { return AuthState(Kind::waitingForLogin); }
    static AuthState signedIn() { return AuthState(Kind::signedIn); }
    /// The last check failed; `message` is the failure's description, shown to the editor.
    static AuthState failed(QString message) { return AuthState(Kind::failed, std::move(message)); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    /// The failure's description; empty for every other state.
    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] bool is(Kind kind) const { return m_kind == kind; }

    /// The form used in log lines: the case name, and for a failure the name followed by the
    /// message in parentheses and double quotes, e.g. `failed("Not signed in.")`.
    [[nodiscard]] QString description() const;

    bool operator==(const AuthState &) const = default;

private:
    explicit AuthState(Kind kind, QString message = {})
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }

    Kind m_kind = Kind::notChecked;
    QString m_message;
};

} // namespace lumvar
