#pragma once

#include <QObject>

#include <memory>
#include <vector>

class QThread;

namespace lumvar {

class PreviewPlayer;

/// Gives every preview's media player a thread of its own. Loading the media backend, opening a
/// sound device and taking a playing pipeline down each wait on the media framework; on a shared
/// thread one player's teardown held up every other preview's frames and a new player's start.
///
/// Owned by the application. Threads end with their player; those still running when the
/// application goes are joined first, after their players were taken down on them.
class PlaybackThreads final : public QObject
{
    Q_OBJECT

public:
    /// Made on first use. Call it from the GUI thread.
    [[nodiscard]] static PlaybackThreads &instance();
    /// Whether the players' teardown has begun as the application goes: a start not yet reached
    /// is skipped.
    [[nodiscard]] static bool isShuttingDown();

    ~PlaybackThreads() override;

    /// Moves a new player, made on the GUI thread, onto a thread started for it.
    void adopt(PreviewPlayer &player);
    /// Takes `player` down on its thread, after every call already queued to it (a queued start
    /// it has not reached is skipped), then ends the thread.
    void release(PreviewPlayer *player);
    /// Threads not yet ended.
    [[nodiscard]] int runningThreads() const;

    /// Releases the players still held and joins every thread. Runs as the application goes.
    void shutDown();

private:
    explicit PlaybackThreads(QObject *parent);

    struct Entry
    {
        std::unique_ptr<QThread> thread;
        /// Null once released.
        PreviewPlayer *player = nullptr;
    };

    void forget(QThread *thread);

    std::vector<Entry> m_threads;
};

} // namespace lumvar
