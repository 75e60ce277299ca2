#pragma once

#include "service/OutputResolution.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace lumvar {

/// The output durations a model offers, in whole seconds: `min`, `min + step`, `min + 2·step`
/// and so on, never above `max`.
struct DurationRange
{
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t step = 0;

    /// Brings a wanted duration into the range and onto its step: clamped into [min, max], the
    /// distance from `min` rounded to the nearest step (halves away from zero), at most `max`.
    /// A range without a positive step, or with `min` above `max`, gives `min`. A duration that
    /// is not a number gives `min`; infinities clamp to the ends.
    [[nodiscard]] double snapped(double seconds) const;

    /// The snapped duration as the whole seconds that are costed and sent, rounded to the
    /// nearest second, halves away from zero. Always within the range's ends.
    [[nodiscard]] std::int64_t snappedWholeSeconds(double seconds) const;

    static DurationRange fromJson(const nlohmann::json &json);
    bool operator==(const DurationRange &) const = default;
};

/// The limits of the reference videos a model accepts.
struct ReferenceVideos
{
    std::int64_t maxCount = 0;
    std::optional<std::int64_t> maxTotalDuration{};

    static ReferenceVideos fromJson(const nlohmann::json &json);
    bool operator==(const ReferenceVideos &) const = default;
};

/// The limits of the reference images a model accepts.
struct ReferenceImages
{
    std::int64_t maxCount = 0;
    /// Reference images may not be combined with a first or last frame.
    std::optional<bool> exclusiveWithFrames{};

    static ReferenceImages fromJson(const nlohmann::json &json);
    bool operator==(const ReferenceImages &) const = default;
};

/// One model of the service's catalog with the rules that turn its fields into the editor's
/// choices and their cost. Compared field by field; its identity in lists is `id`.
struct VideoModel
{
    struct Capabilities
    {
        using DurationRange = lumvar::DurationRange;

        bool firstFrame = false;
        bool lastFrame = false;
        std::optional<ReferenceImages> referenceImages{};
        std::optional<ReferenceVideos> referenceVideos{};
        DurationRange duration{};
        /// Resolution texts in the service's order; unknown texts are carried, not rejected.
        std::vector<QString> resolutions{};
        bool generateAudio = false;

        static Capabilities fromJson(const nlohmann::json &json);
        bool operator==(const Capabilities &) const = default;
    };

    struct Pricing
    {
        /// Price of one output second by resolution text.
        std::map<QString, double> resolution{};
        /// Factor applied to the price when audio is generated.
        double audio = 1.0;

        static Pricing fromJson(const nlohmann::json &json);
        bool operator==(const Pricing &) const = default;
    };

    QString id{};
    QString name{};
    Capabilities capabilities{};
    Pricing pricing{};
    std::optional<QString> notes{};
    /// Usual generation time in whole seconds by resolution text.
    std::optional<std::map<QString, std::int64_t>> eta{};

    /// The offered resolutions that this system knows, in the service's order (duplicates kept).
    [[nodiscard]] std::vector<OutputResolution> supportedResolutions() const;

    /// `wanted` when it is offered or nothing is; else the first offered resolution, in the
    /// service's order, not below `wanted`; else the last offered one. The list is not sorted.
    [[nodiscard]] OutputResolution resolvedResolution(OutputResolution wanted) const;

    /// Estimated credits for `seconds` of output: the ceiling of
    /// price × seconds × audio factor ÷ 0.04, in exactly that order. The audio factor applies
    /// unless `generateAudio` is false. None without a price for `resolution`, and none when the
    /// result is not finite or does not fit an int64.
    [[nodiscard]] std::optional<std::int64_t> creditCost(std::int64_t seconds, const QString &resolution,
                                                         std::optional<bool> generateAudio = std::nullopt) const;

    /// The usual generation time at the resolution `wanted` resolves to, as text; none without
    /// an entry for it.
    [[nodiscard]] std::optional<QString> usualTimeLabel(OutputResolution wanted) const;

    static VideoModel fromJson(const nlohmann::json &json);
    bool operator==(const VideoModel &) const = default;
};

/// The payload of the model catalog: the models in the service's order.
struct VideoModelCatalog
{
    std::vector<VideoModel> models{};

    static VideoModelCatalog fromJson(const nlohmann::json &json);
    bool operator==(const VideoModelCatalog &) const = default;
};

/// Seconds as the editor reads them: "45s" below a minute (negatives included), "2 min" for
/// whole minutes, "1 min 30s" otherwise. Hours are not formed.
[[nodiscard]] QString formattedDuration(std::int64_t seconds);

} // namespace lumvar
