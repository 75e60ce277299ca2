#pragma once

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace lumvar {

/// One job of the service's job list. Equal when all fields are equal; its identity in lists
/// is `jobID`.
struct VideoJobSummary
{
    QString jobID{};
    /// Free text from the service: "starting", "processing", "succeeded", "failed",
    /// "canceled", or anything else, carried as it came.
    QString status{};
    QString prompt{};
    QString modelID{};
    QString modelName{};
    /// A resolution text.
    std::optional<QString> resolution{};
    /// Whole seconds.
    std::optional<std::int64_t> duration{};
    std::optional<QUrl> outputURL{};
    /// The service's failure message.
    std::optional<QString> error{};
    /// Kept as the service wrote it; never parsed.
    QString createdAt{};

    static VideoJobSummary fromJson(const nlohmann::json &json);
    bool operator==(const VideoJobSummary &) const = default;
};

/// The payload of the job history: the jobs in the service's order.
struct VideoJobList
{
    std::vector<VideoJobSummary> jobs{};

    static VideoJobList fromJson(const nlohmann::json &json);
    bool operator==(const VideoJobList &) const = default;
};

} // namespace lumvar
