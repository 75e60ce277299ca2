#include "service/VideoModel.h"

#include "service/JsonReader.h"

#include <algorithm>
#include <cmath>

namespace lumvar {

namespace {

// 2^63 as a double; int64 holds [-2^63, 2^63).
constexpr double twoToThe63 = 9223372036854775808.0;

// One credit is worth this much of the price unit.
constexpr double creditValue = 0.04;

} // namespace

double DurationRange::snapped(double seconds) const
{
    const auto low = double(min);
    if (step <= 0 || min > max || std::isnan(seconds))
        return low;
    const auto high = double(max);
    const double clamped = std::clamp(seconds, low, high);
    // std::round rounds halves away from zero, unlike nearbyint under the default mode.
    const double result = std::round((clamped - low) / double(step)) * double(step) + low;
    return result > high ? high : result;
}

std::int64_t DurationRange::snappedWholeSeconds(double seconds) const
{
    const double rounded = std::round(snapped(seconds));
    // Both ends are int64 already; comparing first keeps an end near 2^63, which a double
    // cannot hold exactly, from reaching an out-of-range conversion.
    if (rounded <= double(min))
        return min;
    if (rounded >= double(max))
        return max;
    return std::int64_t(rounded);
}

DurationRange DurationRange::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return DurationRange{
        .min = reader.required<std::int64_t>("min"),
        .max = reader.required<std::int64_t>("max"),
        .step = reader.required<std::int64_t>("step"),
    };
}

ReferenceVideos ReferenceVideos::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return ReferenceVideos{
        .maxCount = reader.required<std::int64_t>("maxCount"),
        .maxTotalDuration = reader.optional<std::int64_t>("maxTotalDuration"),
    };
}

ReferenceImages ReferenceImages::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return ReferenceImages{
        .maxCount = reader.required<std::int64_t>("maxCount"),
        .exclusiveWithFrames = reader.optional<bool>("exclusiveWithFrames"),
    };
}

VideoModel::Capabilities VideoModel::Capabilities::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return Capabilities{
        .firstFrame = reader.required<bool>("firstFrame"),
        .lastFrame = reader.required<bool>("lastFrame"),
        .referenceImages = reader.optional<ReferenceImages>("referenceImages"),
        .referenceVideos = reader.optional<ReferenceVideos>("referenceVideos"),
        .duration = reader.required<DurationRange>("duration"),
        .resolutions = reader.required<std::vector<QString>>("resolutions"),
        .generateAudio = reader.required<bool>("generateAudio"),
    };
}

VideoModel::Pricing VideoModel::Pricing::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return Pricing{
        .resolution = reader.required<std::map<QString, double>>("resolution"),
        .audio = reader.required<double>("audio"),
    };
}

VideoModel VideoModel::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return VideoModel{
        .id = reader.required<QString>("id"),
        .name = reader.required<QString>("name"),
        .capabilities = reader.required<Capabilities>("capabilities"),
        .pricing = reader.required<Pricing>("pricing"),
        .notes = reader.optional<QString>("notes"),
        .eta = reader.optional<std::map<QString, std::int64_t>>("eta"),
    };
}

std::vector<OutputResolution> VideoModel::supportedResolutions() const
{
    std::vector<OutputResolution> supported;
    for (const QString &text : capabilities.resolutions) {
        if (const auto resolution = outputResolutionFromText(text))
            supported.push_back(*resolution);
    }
    return supported;
}

OutputResolution VideoModel::resolvedResolution(OutputResolution wanted) const
{
    const std::vector<OutputResolution> supported = supportedResolutions();
    if (supported.empty() || std::find(supported.begin(), supported.end(), wanted) != supported.end())
        return wanted;
    for (const OutputResolution candidate : supported) {
        if (rank(candidate) >= rank(wanted))
            return candidate;
    }
    return supported.back();
}

std::optional<std::int64_t> VideoModel::creditCost(std::int64_t seconds, const QString &resolution,
                                                   std::optional<bool> generateAudio) const
{
    const auto price = pricing.resolution.find(resolution);
    if (price == pricing.resolution.end())
        return std::nullopt;
    const double factor = generateAudio.value_or(true) ? pricing.audio : 1.0;
    // The order of operations is part of the rule: it decides the ceiling when the product
    // lands just above a whole number.
    const double credits = std::ceil(price->second * double(seconds) * factor / creditValue);
    // Checked before the conversion, which is undefined for values an int64 cannot hold.
    if (!std::isfinite(credits) || credits < -twoToThe63 || credits >= twoToThe63)
        return std::nullopt;
    return std::int64_t(credits);
}

std::optional<QString> VideoModel::usualTimeLabel(OutputResolution wanted) const
{
    if (!eta)
        return std::nullopt;
    const auto entry = eta->find(rawValue(resolvedResolution(wanted)));
    if (entry == eta->end())
        return std::nullopt;
    return formattedDuration(entry->second);
}

VideoModelCatalog VideoModelCatalog::fromJson(const nlohmann::json &json)
{
    const JsonReader reader(json);
    return VideoModelCatalog{.models = reader.required<std::vector<VideoModel>>("models")};
}

QString formattedDuration(std::int64_t seconds)
{
    if (seconds < 60)
        return QString::number(seconds) + u's';
    const std::int64_t minutes = seconds / 60;
    const std::int64_t rest = seconds % 60;
    if (rest == 0)
        return QString::number(minutes) + u" min";
    return QString::number(minutes) + u" min " + QString::number(rest) + u's';
}

} // namespace lumvar
