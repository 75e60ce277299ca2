#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace standin {

/// A generation request checked against the catalog, with its price.
struct CheckedGeneration
{
    std::string modelId;
    std::string modelName;
    std::string prompt;
    std::int64_t duration = 0;
    std::string resolution;
    std::vector<std::string> referenceVideos;
    std::int64_t cost = 0;
};

/// The models the stand-in offers and the rules a generation request must meet.
class ModelCatalog
{
public:
    ModelCatalog();

    [[nodiscard]] const nlohmann::json &catalogJson() const { return m_catalog; }
    [[nodiscard]] const nlohmann::json *find(const std::string &modelId) const;

    /// Throws std::invalid_argument with the message the client is shown.
    [[nodiscard]] CheckedGeneration check(const nlohmann::json &request) const;

    /// ceil(((price * seconds) * audioFactor) / 0.04), in that order, as the client computes it.
    /// None when the resolution has no price or the result does not fit.
    [[nodiscard]] static std::optional<std::int64_t> creditCost(const nlohmann::json &model, std::int64_t seconds,
                                                                const std::string &resolution,
                                                                std::optional<bool> generateAudio);

private:
    nlohmann::json m_catalog;
};

} // namespace standin
