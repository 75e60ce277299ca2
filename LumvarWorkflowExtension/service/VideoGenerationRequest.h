#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace lumvar {

/// What the model starts from. Absent fields are left out of the body, never sent as null.
struct VideoGenerationInput
{
    QString prompt{};
    std::optional<QString> firstFrame{};
    std::optional<QString> lastFrame{};
    std::optional<std::vector<QString>> referenceImages{};
    /// Object keys of uploaded clips.
    std::optional<std::vector<QString>> referenceVideos{};

    [[nodiscard]] nlohmann::json toJson() const;
    bool operator==(const VideoGenerationInput &) const = default;
};

/// What the model should render. An absent audio flag is left out of the body.
struct VideoGenerationOutput
{
    /// Whole seconds.
    std::int64_t duration = 0;
    /// A resolution text.
    QString resolution{};
    std::optional<bool> generateAudio{};

    [[nodiscard]] nlohmann::json toJson() const;
    bool operator==(const VideoGenerationOutput &) const = default;
};

/// The body of a job creation.
struct VideoGenerationRequest
{
    /// A catalog model's id.
    QString modelId{};
    VideoGenerationInput input{};
    VideoGenerationOutput output{};

    [[nodiscard]] nlohmann::json toJson() const;
    bool operator==(const VideoGenerationRequest &) const = default;
};

} // namespace lumvar
