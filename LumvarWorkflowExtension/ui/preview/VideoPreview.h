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

/// Plays one local movie without controls, filling the widget and cropped to keep its shape,
/// inside rounded corners. The player is made once per file: a change of mute or a repeated
/// update keeps it playing; a different file replaces it, the old one released.
///
/// The player itself lives on `PlaybackThread`, so making, stopping and releasing it never holds
/// up the panel. Frames are converted and scaled off the GUI thread too; a frame that arrives
/// while the previous one is still being converted is dropped, and a hidden preview converts
/// nothing.
class VideoPreview final : public QWidget
{
    Q_OBJECT

public:
    explicit VideoPreview(QWidget *parent = nullptr);
    ~VideoPreview() override;

    /// Brings the player in line with these fields (see the class comment).
    void update(const std::optional<QUrl> &url, bool shouldLoop, bool isMuted);
    /// Repainting stays available under its usual name.
    using QWidget::update;

    /// The current player, or null without a file. It lives on the playback thread: compare or
    /// watch it here, reach it only queued.
    [[nodiscard]] PreviewPlayer *player() const { return m_player.get(); }
    /// The current player's state as it last reported it; empty without a player.
    [[nodiscard]] PlaybackStatus playbackStatus() const { return m_status; }
    /// The last frame drawn, as scaled for the widget.
    [[nodiscard]] QImage currentImage() const { return m_image; }

    /// `frame` scaled to cover `target` device pixels and cropped to it, centred.
    [[nodiscard]] static QImage aspectFilled(const QImage &frame, QSize target);

Q_SIGNALS:
    /// A new frame was converted and will be drawn.
    void frameShown();
    /// The current player reported a change of `playbackStatus`.
    void playbackStatusChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    /// Releases a player on its own thread, where the media framework may still be delivering.
    struct ReleaseOnPlaybackThread
    {
        void operator()(PreviewPlayer *player) const;
    };

    void makePlayer(const QUrl &url, bool shouldLoop, bool isMuted);
    void releasePlayer();
    void onFrame(const QVideoFrame &frame);

    std::unique_ptr<PreviewPlayer, ReleaseOnPlaybackThread> m_player;
    std::optional<QUrl> m_url;
    PlaybackStatus m_status;
    QImage m_image;
    QFutureWatcher<QImage> m_conversion;
    /// Counts the players made, so a queued frame or a conversion can tell whether its player is
    /// still the current one.
    quint64 m_playerGeneration = 0;
    quint64 m_convertingFor = 0;
};

} // namespace lumvar
