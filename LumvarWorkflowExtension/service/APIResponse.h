#pragma once

#include "service/JsonCodec.h"

namespace lumvar {

/// The envelope of every service answer but the session query: an object whose required member
/// "data" carries the payload. Other members are ignored.
template<typename T>
struct APIResponse
{
    T data;

    static APIResponse fromJson(const nlohmann::json &json)
    {
        if (!json.is_object())
            throw DecodingError(QStringLiteral("answer is not an object"));
        const auto it = json.find("data");
        if (it == json.end() || it->is_null())
            throw DecodingError(QStringLiteral("data: missing"));
        return APIResponse{decodeJson<T>(*it)};
    }
};

} // namespace lumvar
