#include "service/VideoGenerationRequest.h"

#include "service/JsonReader.h"

namespace lumvar {

namespace {

nlohmann::json toJsonArray(const std::vector<QString> &texts)
{
    auto array = nlohmann::json::array();
    for (const QString &text : texts)
        array.push_back(toJsonString(text));
    return array;
}

} // namespace

nlohmann::json VideoGenerationInput::toJson() const
{
    nlohmann::json json{{"prompt", toJsonString(prompt)}};
    if (firstFrame)
        json["firstFrame"] = toJsonString(*firstFrame);
    if (lastFrame)
        json["lastFrame"] = toJsonString(*lastFrame);
    if (referenceImages)
        json["referenceImages"] = toJsonArray(*referenceImages);
    if (referenceVideos)
        json["referenceVideos"] = toJsonArray(*referenceVideos);
    return json;
}

nlohmann::json VideoGenerationOutput::toJson() const
{
    nlohmann::json json{
        {"duration", duration},
        {"resolution", toJsonString(resolution)},
    };
    if (generateAudio)
        json["generateAudio"] = *generateAudio;
    return json;
}

nlohmann::json VideoGenerationRequest::toJson() const
{
    return nlohmann::json{
        {"modelId", toJsonString(modelId)},
        {"input", input.toJson()},
        {"output", output.toJson()},
    };
}

} // namespace lumvar
