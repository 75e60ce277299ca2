#include "ModelCatalog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace standin {

namespace {

using nlohmann::json;

json model(const std::string &id, const std::string &name, json capabilities, json prices, double audio,
           const std::string &notes, json eta)
{
    return {{"id", id},
            {"name", name},
            {"capabilities", std::move(capabilities)},
            {"pricing", {{"resolution", std::move(prices)}, {"audio", audio}}},
            {"notes", notes},
            {"eta", std::move(eta)}};
}

const json &member(const json &object, const char *key, bool (json::*isType)() const noexcept, const char *what)
{
    if (!object.is_object() || !object.contains(key) || !(object[key].*isType)())
        throw std::invalid_argument(std::string("Invalid request: \"") + key + "\" must be " + what + ".");
    return object[key];
}

} // namespace

ModelCatalog::ModelCatalog()
{
    const json allResolutions = {"480p", "720p", "1080p"};
    m_catalog = {{"models",
                  json::array({
                      model("bytedance/seedance-2.0", "Seedance 2.0",
                            {{"firstFrame", true},
                             {"lastFrame", true},
                             {"referenceImages", {{"maxCount", 4}, {"exclusiveWithFrames", true}}},
                             {"referenceVideos", {{"maxCount", 1}, {"maxTotalDuration", 15}}},
                             {"duration", {{"min", 4}, {"max", 12}, {"step", 1}}},
                             {"resolutions", allResolutions},
                             {"generateAudio", true}},
                            {{"480p", 0.05}, {"720p", 0.1}, {"1080p", 0.2}}, 1.5,
                            "Cinematic motion with matching sound; follows the source clip closely.",
                            {{"480p", 60}, {"720p", 90}, {"1080p", 150}}),
                      model("wan-video/wan-2.7-r2v", "Wan 2.7 Reference",
                            {{"firstFrame", false},
                             {"lastFrame", false},
                             {"referenceVideos", {{"maxCount", 3}, {"maxTotalDuration", 30}}},
                             {"duration", {{"min", 2}, {"max", 10}, {"step", 1}}},
                             {"resolutions", {"720p", "1080p"}},
                             {"generateAudio", false}},
                            {{"720p", 0.08}, {"1080p", 0.12}}, 1.0,
                            "Keeps the look of the reference clip; no audio.", {{"720p", 75}, {"1080p", 120}}),
                      model("wan-video/wan-2.7-t2v", "Wan 2.7 Text",
                            {{"firstFrame", false},
                             {"lastFrame", false},
                             {"duration", {{"min", 5}, {"max", 10}, {"step", 5}}},
                             {"resolutions", allResolutions},
                             {"generateAudio", false}},
                            {{"480p", 0.04}, {"720p", 0.07}, {"1080p", 0.1}}, 1.0, "Text to video; 5 or 10 seconds.",
                            {{"480p", 45}, {"720p", 70}, {"1080p", 110}}),
                  })}};
}

const json *ModelCatalog::find(const std::string &modelId) const
{
    for (const json &entry : m_catalog["models"])
        if (entry["id"] == modelId)
            return &entry;
    return nullptr;
}

std::optional<std::int64_t> ModelCatalog::creditCost(const json &model, std::int64_t seconds,
                                                     const std::string &resolution, std::optional<bool> generateAudio)
{
    const json &prices = model["pricing"]["resolution"];
    if (!prices.contains(resolution))
        return std::nullopt;
    const double price = prices[resolution].get<double>();
    const double factor = generateAudio.value_or(true) ? model["pricing"]["audio"].get<double>() : 1.0;
    const double credits = std::ceil(((price * static_cast<double>(seconds)) * factor) / 0.04);
    if (!std::isfinite(credits) || credits < 0 || credits >= 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(credits);
}

CheckedGeneration ModelCatalog::check(const json &request) const
{
    if (!request.is_object())
        throw std::invalid_argument("Invalid request: the body must be a JSON object.");
    CheckedGeneration checked;
    checked.modelId = member(request, "modelId", &json::is_string, "a string").get<std::string>();
    const json *entry = find(checked.modelId);
    if (!entry)
        throw std::invalid_argument("Unknown model: " + checked.modelId);
    checked.modelName = (*entry)["name"].get<std::string>();
    const json &capabilities = (*entry)["capabilities"];

    const json &input = member(request, "input", &json::is_object, "an object");
    checked.prompt = member(input, "prompt", &json::is_string, "a string").get<std::string>();
    if (input.contains("referenceVideos")) {
        const json &videos = member(input, "referenceVideos", &json::is_array, "a list of object keys");
        if (!capabilities.contains("referenceVideos"))
            throw std::invalid_argument("This model does not take reference videos.");
        if (videos.empty() || videos.size() > capabilities["referenceVideos"]["maxCount"].get<std::size_t>())
            throw std::invalid_argument("Too many or too few reference videos for this model.");
        for (const json &key : videos) {
            if (!key.is_string())
                throw std::invalid_argument("Invalid request: \"referenceVideos\" must hold strings.");
            checked.referenceVideos.push_back(key.get<std::string>());
        }
    }
    for (const char *frame : {"firstFrame", "lastFrame"})
        if (input.contains(frame) && !capabilities[frame].get<bool>())
            throw std::invalid_argument(std::string("This model does not take a ") + frame + ".");
    if (input.contains("referenceImages") && !capabilities.contains("referenceImages"))
        throw std::invalid_argument("This model does not take reference images.");
    if (checked.prompt.empty() && checked.referenceVideos.empty())
        throw std::invalid_argument("A prompt is required.");

    const json &output = member(request, "output", &json::is_object, "an object");
    checked.duration = member(output, "duration", &json::is_number_integer, "a whole number").get<std::int64_t>();
    checked.resolution = member(output, "resolution", &json::is_string, "a string").get<std::string>();
    std::optional<bool> audio;
    if (output.contains("generateAudio")) {
        audio = member(output, "generateAudio", &json::is_boolean, "true or false").get<bool>();
        if (*audio && !capabilities["generateAudio"].get<bool>())
            throw std::invalid_argument("This model cannot generate audio.");
    }
    const json &range = capabilities["duration"];
    const auto min = range["min"].get<std::int64_t>();
    const auto max = range["max"].get<std::int64_t>();
    const auto step = std::max<std::int64_t>(1, range["step"].get<std::int64_t>());
    if (checked.duration < min || checked.duration > max || (checked.duration - min) % step != 0)
        throw std::invalid_argument("Duration " + std::to_string(checked.duration) + "s is not offered by this model.");
    const json &resolutions = capabilities["resolutions"];
    if (std::find(resolutions.begin(), resolutions.end(), checked.resolution) == resolutions.end())
        throw std::invalid_argument("Resolution " + checked.resolution + " is not offered by this model.");
    const auto cost = creditCost(*entry, checked.duration, checked.resolution, audio);
    if (!cost)
        throw std::invalid_argument("Resolution " + checked.resolution + " has no price.");
    checked.cost = *cost;
    return checked;
}

} // namespace standin
