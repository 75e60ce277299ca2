#pragma once

#include "ui/preview/PreviewPlayer.h"

#include <QFutureWatcher>
#include <QImage>
#include <QUrl>
#include <QVideoFrame>
#include <QWidget>

#include <memory>
#include <optional>

namespace lumvar {

class FrameConverter;
class RoundedCorners;
class WindowVisibility;

/// Plays one local movie without controls, filling the widget and cropped to keep its shape,
/// inside rounded corners. The player is made once per file: a change of mute or a repeated
/// update keeps it playing; a different file replaces it, the old one released.
///
/// The player lives on a thread of its own, so making, stopping and releasing it never holds up
/// the panel or another preview. Frames are converted straight to the size drawn on the
/// conversion pool; a frame that arrives while the previous one is still being converted is
/// dropped. A preview that cannot be seen (hidden or scrolled out of view) keeps playing but
/// converts nothing; it keeps the latest frame and shows it as soon as it can be seen again. In a
/// window that is minimised or not on screen it pauses too, and plays on when the window is back.
class VideoPreview final : public QWidget
{
    Q_OBJECT

public:
    explicit VideoPreview(QWidget *parent = nullptr);
    ~VideoPreview() override;

    /// Brings the player in line with these fields (see the class comment).
    void update(const std::optional<QUrl> &url, bool shouldLoop, bool isMuted);
    /// For a preview that is always muted (a history card): its players make no sound output,
    /// so they decode no sound. Takes effect from the next file.
    void setNeverHeard(bool neverHeard) { m_isNeverHeard = neverHeard; }
    /// Repainting stays available under its usual name.
    using QWidget::update;

    /// The current player, or null without a file. It lives on its own thread: compare or watch
    /// it here, reach it only queued.
    [[nodiscard]] PreviewPlayer *player() const { return m_player.get(); }
    /// The current player's state as it last reported it; empty without a player.
    [[nodiscard]] PlaybackStatus playbackStatus() const { return m_status; }
    /// The last frame drawn, as scaled for the widget.
    [[nodiscard]] QImage currentImage() const { return m_image; }
    /// Frames handed to the converter since this preview was made.
    [[nodiscard]] int conversionsStarted() const { return m_conversionsStarted; }
    /// Frames that reached this preview from its players since it was made.
    [[nodiscard]] int framesReceived() const { return m_framesReceived; }

Q_SIGNALS:
    /// A new frame was converted and will be drawn.
    void frameShown();
    /// The current player reported a change of `playbackStatus`.
    void playbackStatusChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    /// Releases a player on its own thread, after whatever was queued to it; its teardown ends
    /// the threads that may still be delivering its frames.
    struct ReleaseOnItsThread
    {
        void operator()(PreviewPlayer *player) const;
    };

    void makePlayer(const QUrl &url, bool shouldLoop, bool isMuted);
    void releasePlayer();
    void onFrame(const QVideoFrame &frame);
    [[nodiscard]] bool canBeSeen() const;
    void convertLatest();
    void onConverted();
    void onWindowOutOfSight(bool outOfSight);

    std::unique_ptr<PreviewPlayer, ReleaseOnItsThread> m_player;
    std::optional<QUrl> m_url;
    PlaybackStatus m_status;
    QImage m_image;
    /// The latest frame not converted because the preview could not be seen.
    QVideoFrame m_latest;
    /// Shared with the conversion running on the pool, which may outlive this widget.
    std::shared_ptr<FrameConverter> m_converter;
    /// The corners cut from each picture, for the ratio last converted at.
    std::shared_ptr<const RoundedCorners> m_corners;
    QFutureWatcher<QImage> m_conversion;
    WindowVisibility *m_windowVisibility;
    bool m_converting = false;
    /// Counts the players made, so a queued frame or a conversion can tell whether its player is
    /// still the current one.
    quint64 m_playerGeneration = 0;
    bool m_isNeverHeard = false;
    quint64 m_convertingFor = 0;
    int m_conversionsStarted = 0;
    int m_framesReceived = 0;
};

} // namespace lumvar
