#pragma once

#include <memory>

class QThread;
class QVideoSink;

namespace lumvar {

/// A video sink whose events run on a thread of its own, for a player on another thread.
///
/// The GStreamer backend hands each decoded picture to the thread its sink lived on when the
/// pipeline was made, and the pipeline's streaming thread waits there, up to 0.3 s, until that
/// thread has taken it. With the sink on the player's thread, every call that takes a playing
/// pipeline down (a stop, a new source, the player's teardown) blocks the very thread the
/// picture waits for, so each costs the whole timeout. Here the picture is taken at once.
///
/// Made on the player's thread before the player is given the sink; let go after the player
/// has gone (its teardown still hands the sink its last state). Ending the thread deletes the
/// sink on it.
class VideoSinkThread final
{
public:
    VideoSinkThread();
    ~VideoSinkThread();

    VideoSinkThread(const VideoSinkThread &) = delete;
    VideoSinkThread &operator=(const VideoSinkThread &) = delete;

    /// Lives on the thread. Frames are emitted there, or on the media backend's own threads.
    [[nodiscard]] QVideoSink *sink() const { return m_sink; }

private:
    std::unique_ptr<QThread> m_thread;
    /// Deleted on the thread as the thread ends.
    QVideoSink *m_sink = nullptr;
};

} // namespace lumvar
