#include "service/JsonCodec.h"

namespace lumvar {

DecodingError::DecodingError(QString detail)
    : Error(QStringLiteral("The data couldn’t be read because it isn’t in the correct format."))
    , m_detail(std::move(detail))
{
}

nlohmann::json parseJson(const QByteArray &bytes)
{
    auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded())
        throw DecodingError(QStringLiteral("not JSON"));
    return json;
}

} // namespace lumvar
