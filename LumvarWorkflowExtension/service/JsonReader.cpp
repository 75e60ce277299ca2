#include "service/JsonReader.h"

#include <cmath>

namespace lumvar {

namespace {

// 2^63 as a double; int64 holds [-2^63, 2^63).
constexpr double twoToThe63 = 9223372036854775808.0;

} // namespace

QString JsonValue<QString>::read(const nlohmann::json &json)
{
    if (!json.is_string())
        throw DecodingError(QStringLiteral("expected a string"));
    return QString::fromStdString(json.get_ref<const std::string &>());
}

std::int64_t JsonValue<std::int64_t>::read(const nlohmann::json &json)
{
    if (json.is_number_integer() && !json.is_number_unsigned())
        return json.get<std::int64_t>();
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value > std::uint64_t(INT64_MAX))
            throw DecodingError(QStringLiteral("integer out of range"));
        return std::int64_t(value);
    }
    if (json.is_number_float()) {
        const double value = json.get<double>();
        // Checked before the conversion: casting a non-finite or out-of-range double is undefined.
        if (!std::isfinite(value) || std::trunc(value) != value)
            throw DecodingError(QStringLiteral("expected a whole number"));
        if (value < -twoToThe63 || value >= twoToThe63)
            throw DecodingError(QStringLiteral("integer out of range"));
        return std::int64_t(value);
    }
    throw DecodingError(QStringLiteral("expected an integer"));
}

double JsonValue<double>::read(const nlohmann::json &json)
{
    if (!json.is_number())
        throw DecodingError(QStringLiteral("expected a number"));
    return json.get<double>();
}

bool JsonValue<bool>::read(const nlohmann::json &json)
{
    if (!json.is_boolean())
        throw DecodingError(QStringLiteral("expected a flag"));
    return json.get<bool>();
}

QUrl JsonValue<QUrl>::read(const nlohmann::json &json)
{
    const QString text = JsonValue<QString>::read(json);
    const QUrl url(text, QUrl::TolerantMode);
    // The text stays out of the detail: a signed address is a credential.
    if (text.isEmpty() || !url.isValid())
        throw DecodingError(QStringLiteral("not a URL"));
    return url;
}

JsonReader::JsonReader(const nlohmann::json &json)
    : m_object(json)
{
    if (!json.is_object())
        throw DecodingError(QStringLiteral("expected an object"));
}

const nlohmann::json *JsonReader::find(std::string_view key) const
{
    const auto it = m_object.find(key);
    if (it == m_object.end() || it->is_null())
        return nullptr;
    return &*it;
}

nlohmann::json toJsonString(const QString &text)
{
    return text.toStdString();
}

} // namespace lumvar
