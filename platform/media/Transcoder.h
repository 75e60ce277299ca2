#pragma once

#include "media/ExportPreset.h"
#include "media/ExportRequest.h"

namespace lumvar::media {

/// Re-encodes a time range of a movie as H.264 + AAC with one preset's settings: the picture
/// fitted into the preset's box (never enlarged), any pixel format brought to 8-bit 4:2:0, the
/// first audio track resampled, the display matrix carried over. Cuts frame-accurately: decodes
/// from the keyframe before the start and drops what lies before it. One job per instance; runs
/// on the caller's thread.
class Transcoder
{
public:
    Transcoder(ExportRequest request, TranscodeSettings settings);

    /// Throws `MediaError`, or `Cancelled` through `control`.
    void run(const ExportControl &control);

    /// `source` fitted into `box` (turned to match a portrait source), with even sides.
    [[nodiscard]] static QSize outputSize(QSize source, QSize box);

private:
    ExportRequest m_request;
    TranscodeSettings m_settings;
};

} // namespace lumvar::media
