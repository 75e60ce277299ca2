#pragma once

#include "media/ExportPreset.h"
#include "media/ExportRequest.h"

namespace lumvar::media {

/// Re-encodes a time range of a movie as H.264 + AAC with one preset's settings: the picture at
/// the shape it is shown at, in square pixels, fitted into the preset's box (never enlarged), any
/// pixel format brought to 8-bit 4:2:0, the movie's sound track (`firstDecodableAudioStream`)
/// resampled, the display matrix and the colour description (primaries,
/// transfer, matrix, range, as the source's pictures state them) carried over. Cuts frame-accurately: decodes
/// from the keyframe before the start and drops what lies before it. The first kept picture is
/// shown at 0 and the sound keeps its distance from it as in the source (silence fills the start
/// when the source's sound begins later). One job per instance; runs on the caller's thread,
/// with reading and decoding on a second thread that is joined before `run` returns or throws.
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
