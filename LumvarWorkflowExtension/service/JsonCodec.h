#pragma once

#include "async/Error.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace lumvar {

/// A service answer that is not the record it should be: bad JSON, a missing or null required
/// member, a member of the wrong type or a URL that does not parse. One such fault fails the
/// whole answer. Distinct from the client's errors: the status poll retries it.
class DecodingError final : public Error
{
public:
    /// `detail` names what failed, for diagnostics only; the editor sees the fixed description.
    explicit DecodingError(QString detail);

    [[nodiscard]] QString detail() const { return m_detail; }

private:
    QString m_detail;
};

/// Parses bytes as JSON (a bare `null` included). Throws `DecodingError`.
[[nodiscard]] nlohmann::json parseJson(const QByteArray &bytes);

/// How a type is read from JSON. Records provide `static T fromJson(const nlohmann::json &)`;
/// an optional record reads `null` as none.
template<typename T>
struct JsonCodec
{
    static T decode(const nlohmann::json &json) { return T::fromJson(json); }
};

template<typename T>
struct JsonCodec<std::optional<T>>
{
    static std::optional<T> decode(const nlohmann::json &json)
    {
        if (json.is_null())
            return std::nullopt;
        return JsonCodec<T>::decode(json);
    }
};

template<typename T>
[[nodiscard]] T decodeJson(const nlohmann::json &json)
{
    return JsonCodec<T>::decode(json);
}

} // namespace lumvar
