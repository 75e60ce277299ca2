#include "service/VideoJobSummary.h"

#include "service/JsonReader.h"

namespace lumvar {

VideoJobSummary VideoJobSummary::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return VideoJobSummary{
        .jobID = reader.required<QString>("job_id"),
        .status = reader.required<QString>("status"),
        .prompt = reader.required<QString>("prompt"),
        .modelID = reader.required<QString>("model_id"),
        .modelName = reader.required<QString>("model_name"),
        .resolution = reader.optional<QString>("resolution"),
        .duration = reader.optional<std::int64_t>("duration"),
        .outputURL = reader.optional<QUrl>("output_url"),
        .error = reader.optional<QString>("error"),
        .createdAt = reader.required<QString>("created_at"),
    };
}

VideoJobList VideoJobList::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return VideoJobList{.jobs = reader.required<std::vector<VideoJobSummary>>("jobs")};
}

} // namespace lumvar
