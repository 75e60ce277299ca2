#include "ui/preview/PreviewPlayer.h"

#include "ui/preview/PlaybackThreads.h"
#include "ui/preview/VideoSinkThread.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoSink>

#include <utility>

namespace lumvar {

PreviewPlayer::PreviewPlayer() = default;

PreviewPlayer::~PreviewPlayer()
{
    // Frames reach `frameChanged` straight from the sink's thread or the media backend's own.
    // Taking the player down ends the backend's threads, and ending the sink's thread ends the
    // rest, both while all of this object that such a frame passes through is still whole.
    delete m_player;
    m_sinkThread.reset();
}

void PreviewPlayer::open(const QUrl &url, bool shouldLoop, bool isMuted, bool isNeverHeard)
{
    Q_ASSERT(!m_player);
    // Replaced or closed before its turn came, or the application is going: nothing starts, and
    // the status says so.
    if (m_released.load(std::memory_order_acquire) || PlaybackThreads::isShuttingDown()) {
        const bool heard = !isNeverHeard && !isMuted;
        Q_EMIT statusChanged({url, false, shouldLoop, !heard, heard ? 1.0f : 0.0f, false});
        return;
    }
    m_player = new QMediaPlayer(this);
    // Keeps the pictures flowing while this thread waits on the pipeline, so stopping or taking
    // down a playing player does not sit out the backend's hand-over timeout.
    m_sinkThread = std::make_unique<VideoSinkThread>();
    m_player->setVideoSink(m_sinkThread->sink());
    connect(m_sinkThread->sink(), &QVideoSink::videoFrameChanged, this, &PreviewPlayer::frameChanged,
            Qt::DirectConnection);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &PreviewPlayer::report);
    connect(m_player, &QMediaPlayer::sourceChanged, this, &PreviewPlayer::report);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &PreviewPlayer::fail);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia)
            fail();
    });
    // A preview that is never heard decodes and mixes no sound at all. The output cannot be added
    // later instead: attached to a playing pipeline it stalls the picture.
    if (!isNeverHeard)
        attachSound();
    m_player->setSource(url);
    apply(shouldLoop, isMuted);
}

void PreviewPlayer::markReleased()
{
    m_released.store(true, std::memory_order_release);
}

void PreviewPlayer::apply(bool shouldLoop, bool isMuted)
{
    if (!m_player || m_failed)
        return;
    if (m_audio) {
        m_audio->setMuted(isMuted);
        m_audio->setVolume(isMuted ? 0.0f : 1.0f);
    }
    m_player->setLoops(shouldLoop ? QMediaPlayer::Infinite : 1);
    if (m_held)
        m_playsWhenLetGo = true;
    else
        m_player->play();
    report();
}

void PreviewPlayer::hold(bool held)
{
    if (held == m_held)
        return;
    m_held = held;
    if (!m_player || m_failed)
        return;
    if (m_held) {
        // Only what plays is paused: a movie that played to its end stays there when let go.
        if (m_player->playbackState() == QMediaPlayer::PlayingState) {
            m_player->pause();
            m_playsWhenLetGo = true;
        }
    } else if (std::exchange(m_playsWhenLetGo, false)) {
        m_player->play();
    }
}

void PreviewPlayer::attachSound()
{
    m_audio = new QAudioOutput(m_player);
    m_player->setAudioOutput(m_audio);
    connect(m_audio, &QAudioOutput::mutedChanged, this, &PreviewPlayer::report);
    connect(m_audio, &QAudioOutput::volumeChanged, this, &PreviewPlayer::report);
}

void PreviewPlayer::fail()
{
    if (m_failed)
        return;
    m_failed = true;
    // A file that cannot play is not tried again on every update; a new file makes a new player.
    m_player->stop();
    report();
}

void PreviewPlayer::report()
{
    const bool playing = !m_failed && m_player->playbackState() == QMediaPlayer::PlayingState;
    Q_EMIT statusChanged({m_player->source(), playing, m_player->loops() == QMediaPlayer::Infinite,
                          // Without an output the preview is never heard: muted, silent.
                          m_audio ? m_audio->isMuted() : true, m_audio ? m_audio->volume() : 0.0f, m_failed});
}

} // namespace lumvar
