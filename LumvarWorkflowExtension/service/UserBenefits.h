#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace lumvar {

/// The payload of the benefits query: the balance and the active plan.
struct UserBenefits
{
    std::optional<QString> activePlanId;
    std::optional<QString> subscriptionStatus;
    std::int64_t totalAvailableCredits = 0;

    static UserBenefits fromJson(const nlohmann::json &json);
};

/// The account's plan, known only when the service names both the plan and its status.
struct UserSubscription
{
    QString planID;
    QString status;

    bool operator==(const UserSubscription &) const = default;
};

} // namespace lumvar
