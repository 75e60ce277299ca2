#include "media/ExportPreset.h"

using namespace Qt::Literals::StringLiterals;

namespace lumvar::media {

QString exportPresetName(ExportPreset preset)
{
    switch (preset) {
    case ExportPreset::Passthrough: return u"Passthrough"_s;
    case ExportPreset::Hd1080: return u"1920x1080"_s;
    case ExportPreset::Hd720: return u"1280x720"_s;
    case ExportPreset::MediumQuality: return u"MediumQuality"_s;
    case ExportPreset::Sd640x480: return u"640x480"_s;
    case ExportPreset::LowQuality: return u"LowQuality"_s;
    }
    return u"Unknown"_s;
}

std::optional<TranscodeSettings> transcodeSettings(ExportPreset preset)
{
    // The transcode ladder, tried top to bottom until the clip fits the upload limit. Each step
    // must come out clearly smaller than the one before it for the same clip, so bitrates fall
    // by roughly half per step; all use x264 "veryfast", which keeps a 5-second clip well under
    // its own length to encode while losing little at these rates.
    //   1920x1080     full-HD reference: what the service's models see best; fits most 5 s clips.
    //   1280x720      HD at under half the bits, for busy or grainy footage.
    //   MediumQuality 480p-class at a rate that still keeps motion and faces readable.
    //   640x480       SD box: small, still a usable reference for continuing a shot.
    //   LowQuality    last resort: tiny picture, low rate, mono sound; it always fits 50 MiB.
    switch (preset) {
    case ExportPreset::Passthrough: return std::nullopt;
    case ExportPreset::Hd1080: return TranscodeSettings{{1920, 1080}, "veryfast", 12'000'000, 16'000'000, 24'000'000, 192'000, 2};
    case ExportPreset::Hd720: return TranscodeSettings{{1280, 720}, "veryfast", 5'000'000, 7'000'000, 10'000'000, 160'000, 2};
    case ExportPreset::MediumQuality: return TranscodeSettings{{854, 480}, "veryfast", 2'500'000, 3'500'000, 5'000'000, 128'000, 2};
    case ExportPreset::Sd640x480: return TranscodeSettings{{640, 480}, "veryfast", 1'200'000, 1'700'000, 2'400'000, 96'000, 2};
    case ExportPreset::LowQuality: return TranscodeSettings{{320, 240}, "veryfast", 300'000, 450'000, 600'000, 64'000, 1};
    }
    return std::nullopt;
}

} // namespace lumvar::media
