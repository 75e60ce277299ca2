#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QVideoFrame>
#include <QWidget>

#include <optional>

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

namespace lumvar {

/// Plays one local movie without controls, filling the widget and cropped to keep its shape,
/// inside rounded corners. The player is made once per file: a change of mute or a repeated
/// update keeps it playing; a different file replaces it, the old one paused first.
///
/// Frames are converted and scaled off the GUI thread; a frame that arrives while the previous
/// one is still being converted is dropped, and a hidden preview converts nothing.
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

    /// The current player, or null without a file.
    [[nodiscard]] QMediaPlayer *player() const { return m_player; }
    [[nodiscard]] QAudioOutput *audioOutput() const { return m_audio; }
    /// The last frame drawn, as scaled for the widget.
    [[nodiscard]] QImage currentImage() const { return m_image; }

    /// `frame` scaled to cover `target` device pixels and cropped to it, centred.
    [[nodiscard]] static QImage aspectFilled(const QImage &frame, QSize target);

Q_SIGNALS:
    /// A new frame was converted and will be drawn.
    void frameShown();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void makePlayer(const QUrl &url, bool shouldLoop, bool isMuted);
    void releasePlayer();
    void applyMute(bool isMuted);
    void onFrame(const QVideoFrame &frame);

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    QVideoSink *m_sink = nullptr;
    QImage m_image;
    QFutureWatcher<QImage> m_conversion;
    /// Counts replaced players, so a conversion can tell whether its player is still current.
    quint64 m_playerGeneration = 0;
    quint64 m_convertingFor = 0;
};

} // namespace lumvar
