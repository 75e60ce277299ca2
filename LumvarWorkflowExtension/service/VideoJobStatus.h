#pragma once

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace lumvar {

/// The payload of a job's status query.
struct VideoJobStatus
{
    /// Free text from the service: "starting", "processing", "succeeded", "failed",
    /// "canceled", or anything else, carried as it came.
    QString status{};
    std::optional<QUrl> outputURL{};
    /// The service's failure message.
    std::optional<QString> error{};

    static VideoJobStatus fromJson(const nlohmann::json &json);
    bool operator==(const VideoJobStatus &) const = default;
};

/// The payload of a job's creation.
struct CreatedVideoJob
{
    QString jobID{};
    /// Credits charged for the job.
    std::int64_t cost = 0;

    static CreatedVideoJob fromJson(const nlohmann::json &json);
    bool operator==(const CreatedVideoJob &) const = default;
};

} // namespace lumvar
