#pragma once

#include "service/VideoTrackInfo.h"
#include "workflow/DroppedClip.h"

#include <QImage>
#include <QWidget>

#include <optional>

class QLabel;

namespace lumvar {

class ClipTile;
class ElidedLabel;

/// The loaded source clip: its thumbnail, name, duration, video track line (when known) and the
/// host's timeline line.
class LoadedClipRow final : public QWidget
{
    Q_OBJECT

public:
    explicit LoadedClipRow(QWidget *parent = nullptr);

    void setClip(const DroppedClip &clip);
    void setThumbnail(const std::optional<QImage> &thumbnail);
    void setMediaInfo(const std::optional<VideoTrackInfo> &mediaInfo);
    void setHostSummary(const QString &summary);

    /// The lines shown, top to bottom.
    [[nodiscard]] QStringList lines() const;
    [[nodiscard]] ClipTile *tile() const { return m_tile; }

private:
    ClipTile *m_tile = nullptr;
    ElidedLabel *m_name = nullptr;
    QLabel *m_duration = nullptr;
    ElidedLabel *m_mediaInfo = nullptr;
    ElidedLabel *m_hostSummary = nullptr;
};

} // namespace lumvar
