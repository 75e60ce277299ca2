#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace lumvar::media {

/// Takes single frames from a local movie as images, upright as displayed (the display matrix
/// applied) and scaled down to fit a maximum size with their aspect ratio kept. Each call opens
/// the file afresh and decodes from the keyframe before the time asked for. Usable from any
/// thread; one instance per thread.
class ImageGenerator
{
public:
    explicit ImageGenerator(QString path);

    /// The box the image must fit in; an empty size means the frame's own displayed size.
    void setMaximumSize(QSize size) { m_maximumSize = size; }

    /// The frame shown at `seconds` (the last frame when `seconds` lies past the end). Throws
    /// `MediaError`.
    [[nodiscard]] QImage copyImage(double seconds) const;

    /// The size a `width` x `height` picture gets when fitted into `box` without enlarging it.
    [[nodiscard]] static QSize fittedSize(QSize size, QSize box);

private:
    QString m_path;
    QSize m_maximumSize;
};

} // namespace lumvar::media
