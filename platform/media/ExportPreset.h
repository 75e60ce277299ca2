#pragma once

#include <QSize>
#include <QString>

#include <optional>

namespace lumvar::media {

/// How an export session writes its output: a stream copy, or one of five H.264 + AAC
/// transcodes that fall in size from `Hd1080` to `LowQuality`.
enum class ExportPreset {
    Passthrough,
    Hd1080,
    Hd720,
    MediumQuality,
    Sd640x480,
    LowQuality,
};

/// Encoder settings of one transcode preset.
struct TranscodeSettings
{
    QSize fitWithin;           // never enlarged, aspect kept, even sides
    const char *x264Preset;    // speed/efficiency trade-off of libx264
    int videoBitrate;          // average, bits per second
    int videoMaxRate;          // VBV ceiling, bits per second
    int videoBufferSize;       // VBV buffer, bits
    int audioBitrate;          // AAC, bits per second
    int audioChannels;         // 2 = stereo, 1 = mono
};

/// The preset's name as logs and errors show it ("1920x1080", "MediumQuality", ...).
[[nodiscard]] QString exportPresetName(ExportPreset preset);

/// The encoder settings; none for `Passthrough`.
[[nodiscard]] std::optional<TranscodeSettings> transcodeSettings(ExportPreset preset);

} // namespace lumvar::media
