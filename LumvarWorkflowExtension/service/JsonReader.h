#pragma once

#include "service/JsonCodec.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace lumvar {

/// How one JSON value becomes a C++ value, strictly: a wrong JSON type throws `DecodingError`
/// instead of being converted. Records (anything else) go through their `fromJson`.
template<typename T>
struct JsonValue
{
    static T read(const nlohmann::json &json) { return decodeJson<T>(json); }
};

template<>
struct JsonValue<QString>
{
    static QString read(const nlohmann::json &json);
};

/// A JSON number holding a whole value within int64: 5 and 5.0 are read, 5.5, 2^63, booleans
/// and strings are not. Doubles are accepted because some encoders write every number that way.
template<>
struct JsonValue<std::int64_t>
{
    static std::int64_t read(const nlohmann::json &json);
};

/// Any JSON number; integers included.
template<>
struct JsonValue<double>
{
    static double read(const nlohmann::json &json);
};

/// Only `true` and `false`; 0 and 1 are not flags.
template<>
struct JsonValue<bool>
{
    static bool read(const nlohmann::json &json);
};

/// A string that parses as a non-empty, valid URL. Whether the address may be used is for the
/// caller to decide (scheme and host are not checked here).
template<>
struct JsonValue<QUrl>
{
    static QUrl read(const nlohmann::json &json);
};

template<typename T>
struct JsonValue<std::vector<T>>
{
    static std::vector<T> read(const nlohmann::json &json)
    {
        if (!json.is_array())
            throw DecodingError(QStringLiteral("expected an array"));
        std::vector<T> values;
        values.reserve(json.size());
        for (std::size_t i = 0; i < json.size(); ++i) {
            try {
                values.push_back(JsonValue<T>::read(json[i]));
            } catch (const DecodingError &error) {
                throw DecodingError(u'[' + QString::number(i) + u"]: " + error.detail());
            }
        }
        return values;
    }
};

template<typename T>
struct JsonValue<std::map<QString, T>>
{
    static std::map<QString, T> read(const nlohmann::json &json)
    {
        if (!json.is_object())
            throw DecodingError(QStringLiteral("expected an object"));
        std::map<QString, T> values;
        for (const auto &[key, value] : json.items()) {
            const QString name = QString::fromStdString(key);
            try {
                values.insert_or_assign(name, JsonValue<T>::read(value));
            } catch (const DecodingError &error) {
                throw DecodingError(name + u": " + error.detail());
            }
        }
        return values;
    }
};

/// Reads the members of one JSON object by key. A required member that is missing or null, or
/// any member of the wrong type, throws `DecodingError` naming the member path, so one bad
/// member fails the whole answer. An optional member that is absent or null is none. Members
/// nobody asks for are ignored.
///
/// Holds a reference to the object: use it only while the object lives.
class JsonReader
{
public:
    /// Throws `DecodingError` when `json` is not an object.
    explicit JsonReader(const nlohmann::json &json);
    explicit JsonReader(nlohmann::json &&) = delete;

    template<typename T>
    [[nodiscard]] T required(std::string_view key) const
    {
        const nlohmann::json *member = find(key);
        if (member == nullptr)
            throw DecodingError(QString::fromUtf8(key.data(), qsizetype(key.size())) + u": missing");
        return read<T>(key, *member);
    }

    template<typename T>
    [[nodiscard]] std::optional<T> optional(std::string_view key) const
    {
        const nlohmann::json *member = find(key);
        if (member == nullptr)
            return std::nullopt;
        return read<T>(key, *member);
    }

private:
    /// The member, or null when it is absent or JSON null.
    [[nodiscard]] const nlohmann::json *find(std::string_view key) const;

    template<typename T>
    static T read(std::string_view key, const nlohmann::json &member)
    {
        try {
            return JsonValue<T>::read(member);
        } catch (const DecodingError &error) {
            throw DecodingError(QString::fromUtf8(key.data(), qsizetype(key.size())) + u": "
                                + error.detail());
        }
    }

    const nlohmann::json &m_object;
};

/// JSON text of a string, for encoders.
[[nodiscard]] nlohmann::json toJsonString(const QString &text);

} // namespace lumvar
