#pragma once

#include <QImage>

namespace lumvar {

/// Cuts a picture's corners to the rounded shape the panel gives its frames
/// (`PanelLook::roundedRect`), antialiased as Qt draws that shape: what lies outside becomes
/// transparent, the edge partly so. A picture cut this way is drawn with a plain copy: a clip
/// path would have Qt's raster engine blend every line of every frame through its thread pool.
///
/// Made once for a radius and a device pixel ratio, and never changed after: one may be shared
/// by pictures converted on several threads.
class RoundedCorners final
{
public:
    RoundedCorners(double radius, qreal ratio);

    [[nodiscard]] qreal ratio() const { return m_ratio; }

    /// Cuts the corners of `image`, a premultiplied ARGB32 picture in device pixels. Only the
    /// corner pixels are touched. A picture too small to hold two corners a side is left as is.
    void apply(QImage &image) const;

private:
    qreal m_ratio;
    /// The side of one corner's square, in device pixels.
    int m_side;
    /// The coverage of a rounded square two corners a side: each corner of a picture takes its
    /// alpha from the matching quarter.
    QImage m_coverage;
};

} // namespace lumvar
