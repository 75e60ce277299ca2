#include "service/VideoJobStatus.h"

#include "service/JsonReader.h"

namespace lumvar {

VideoJobStatus VideoJobStatus::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return VideoJobStatus{
        .status = reader.required<QString>("status"),
        .outputURL = reader.optional<QUrl>("output_url"),
        .error = reader.optional<QString>("error"),
    };
}

CreatedVideoJob CreatedVideoJob::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return CreatedVideoJob{
        .jobID = reader.required<QString>("job_id"),
        .cost = reader.required<std::int64_t>("cost"),
    };
}

} // namespace lumvar
