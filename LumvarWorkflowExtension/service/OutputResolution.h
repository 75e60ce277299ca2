#pragma once

#include <QString>

#include <array>
#include <optional>

namespace lumvar {

/// The output resolutions the service renders, declared lowest first. The raw value is the
/// wire text, the text shown to the editor and the key of a model's price and time tables.
enum class OutputResolution {
    p480,
    p720,
    p1080,
};

/// Exactly "480p", "720p" or "1080p" (case and spacing must match); none for anything else.
[[nodiscard]] std::optional<OutputResolution> outputResolutionFromText(const QString &text);

[[nodiscard]] QString rawValue(OutputResolution resolution);

/// Every case, lowest first.
[[nodiscard]] constexpr std::array<OutputResolution, 3> allOutputResolutions()
{
    return {OutputResolution::p480, OutputResolution::p720, OutputResolution::p1080};
}

/// 0 for the lowest resolution, one more for each step up.
[[nodiscard]] constexpr int rank(OutputResolution resolution)
{
    return static_cast<int>(resolution);
}

} // namespace lumvar
