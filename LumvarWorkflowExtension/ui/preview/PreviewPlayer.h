#pragma once

#include <QObject>
#include <QUrl>
#include <QVideoFrame>

#include <atomic>
#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace lumvar {

class VideoSinkThread;

/// What a preview's player is doing, as last reported from the playback thread.
struct PlaybackStatus
{
    QUrl source;
    bool isPlaying = false;
    bool isLooping = false;
    bool isMuted = false;
    float volume = 1.0f;
    /// The file cannot be played: missing, cut short or not a movie.
    bool failed = false;

    friend bool operator==(const PlaybackStatus &, const PlaybackStatus &) = default;
};

/// One movie player with its sound output and frame sink, living on a thread of its own (see
/// `PlaybackThreads`). Its functions run on that thread only: callers elsewhere reach them queued,
/// through `QMetaObject::invokeMethod` with the player as context, and release it through
/// `PlaybackThreads::release`.
class PreviewPlayer final : public QObject
{
    Q_OBJECT

public:
    PreviewPlayer();
    ~PreviewPlayer() override;

    /// Makes the player for `url` and starts it; `isNeverHeard` leaves out the sound output.
    void open(const QUrl &url, bool shouldLoop, bool isMuted, bool isNeverHeard);
    /// Applies the loop and mute settings and plays on (resuming it if it was paused), unless
    /// it is held.
    void apply(bool shouldLoop, bool isMuted);
    /// A held player pauses where it is, its last picture kept, and decodes nothing until it is
    /// let go; then it plays on. May be called before `open`.
    void hold(bool held);
    /// Called from any thread once the player's owner has let it go.
    void markReleased();

Q_SIGNALS:
    /// Emitted on whichever thread the media framework delivers the frame.
    void frameChanged(const QVideoFrame &frame);
    void statusChanged(const lumvar::PlaybackStatus &status);

private:
    void report();
    void fail();
    void attachSound();

    QMediaPlayer *m_player = nullptr;
    /// Null for a preview that is never heard.
    QAudioOutput *m_audio = nullptr;
    /// Goes after the media player, which hands the sink its last state as it goes.
    std::unique_ptr<VideoSinkThread> m_sinkThread;
    std::atomic_bool m_released{false};
    bool m_failed = false;
    bool m_held = false;
    /// Held while it played, or told to play while held.
    bool m_playsWhenLetGo = false;
};

} // namespace lumvar
