#include "service/UserBenefits.h"

#include "service/JsonReader.h"

namespace lumvar {

UserBenefits UserBenefits::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return UserBenefits{
        .activePlanId = reader.optional<QString>("activePlanId"),
        .subscriptionStatus = reader.optional<QString>("subscriptionStatus"),
        .totalAvailableCredits = reader.required<std::int64_t>("totalAvailableCredits"),
    };
}

} // namespace lumvar
