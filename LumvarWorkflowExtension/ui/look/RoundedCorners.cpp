/*
 * Builds, once, an antialiased white rounded square two corners a side in device pixels, and uses
 * its alpha as coverage to fade each corner pixel of a picture toward transparent.
 */
#include "ui/look/RoundedCorners.h"

#include "ui/look/PanelLook.h"

#include <QPainter>

#include <array>
#include <cmath>

namespace lumvar {

namespace {
// A premultiplied pixel scaled by `coverage` out of 255, every channel alike.
QRgb scaled(QRgb pixel, uint coverage)
{
    // Each channel is multiplied by coverage / 255 with rounding: 200 at coverage 128 becomes
    // (25600 + 127) / 255 = 100.
    auto channel = [&](int shift) { return (((pixel >> shift) & 0xffu) * coverage + 127u) / 255u << shift; };
    return channel(24) | channel(16) | channel(8) | channel(0);
}
} // namespace

// m_coverage is declared after m_side, so m_side is already set when the image is sized. Radius 6
// at ratio 2 gives side 13 and a 26-pixel square.
RoundedCorners::RoundedCorners(double radius, qreal ratio)
    : m_ratio(ratio)
    , m_side(int(std::ceil(radius * ratio)) + 1)
    , m_coverage(2 * m_side, 2 * m_side, QImage::Format_ARGB32_Premultiplied)
{
    m_coverage.fill(Qt::transparent);
    QPainter painter(&m_coverage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(PanelLook::roundedRect(QRectF(0, 0, 2 * m_side, 2 * m_side), radius * ratio), Qt::white);
}

void RoundedCorners::apply(QImage &image) const
{
    Q_ASSERT(image.format() == QImage::Format_ARGB32_Premultiplied);
    if (image.width() < 2 * m_side || image.height() < 2 * m_side)
        return;
    const int right = image.width() - m_side;
    const int bottom = image.height() - m_side;
    for (const auto &[x0, y0, coverageX, coverageY] :
         {std::array{0, 0, 0, 0}, std::array{right, 0, m_side, 0}, std::array{0, bottom, 0, m_side},
          std::array{right, bottom, m_side, m_side}}) {
        for (int y = 0; y < m_side; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y0 + y)) + x0;
            const auto *coverage = reinterpret_cast<const QRgb *>(m_coverage.constScanLine(coverageY + y)) + coverageX;
            for (int x = 0; x < m_side; ++x) {
                const uint alpha = qAlpha(coverage[x]);
                // Fully covered pixels are skipped; zero coverage clears a pixel.
                if (alpha != 255)
                    line[x] = scaled(line[x], alpha);
            }
        }
    }
}

} // namespace lumvar
