#pragma once

#include <QThread>

namespace lumvar {

class PreviewPlayer;

/// The one thread every preview's media player lives on. Loading the media backend, opening a
/// sound device and taking a playing pipeline down each wait on the media framework for tenths of
/// a second; on the GUI thread that froze the panel whenever a result started or was replaced.
class PlaybackThread final : public QThread
{
    Q_OBJECT

public:
    /// Started on first use and owned by the application. Call it from the GUI thread.
    [[nodiscard]] static PlaybackThread &instance();

    /// Stops the thread once it has released every player handed back to it.
    ~PlaybackThread() override;

    /// Ends the thread after the releases queued to it. Players released later go at once.
    void stop();

    /// Moves a new player, made on the GUI thread, onto this thread.
    void adopt(PreviewPlayer &player);
    /// Takes `player` down on this thread, after every call already queued to it; a queued start
    /// it has not reached yet is skipped.
    void release(PreviewPlayer *player);

protected:
    void run() override;

private:
    explicit PlaybackThread(QObject *parent);

    /// Lives on the thread: the context that releases run in.
    QObject m_home;
};

} // namespace lumvar
