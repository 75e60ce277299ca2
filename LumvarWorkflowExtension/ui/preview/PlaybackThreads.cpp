#include "ui/preview/PlaybackThreads.h"

#include "ui/preview/PreviewPlayer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>

#include <malloc.h>

namespace lumvar {

namespace {
std::atomic_bool shuttingDown{false};
/// From the application's quit until a player is made again.
std::atomic_bool quitting{false};

QPointer<PlaybackThreads> &current()
{
    static QPointer<PlaybackThreads> threads;
    return threads;
}

void shutDownCurrent()
{
    if (PlaybackThreads *threads = current())
        threads->shutDown();
}
} // namespace

PlaybackThreads &PlaybackThreads::instance()
{
    QCoreApplication *app = QCoreApplication::instance();
    Q_ASSERT(app && QThread::currentThread() == app->thread());
    QPointer<PlaybackThreads> &threads = current();
    if (!threads) {
        threads = new PlaybackThreads(app);
        // A quit alone is not the end: an event loop may run again, and its previews start.
        shuttingDown.store(false);
        connect(app, &QCoreApplication::aboutToQuit, threads, [] { quitting.store(true); });
        // The widgets holding players usually go after the event loop has ended, while the
        // application object still exists: their releases are queued to threads that still run,
        // and the application's teardown waits for them here.
        qAddPostRoutine(shutDownCurrent);
    }
    return *threads;
}

bool PlaybackThreads::isShuttingDown()
{
    return shuttingDown.load();
}

PlaybackThreads::PlaybackThreads(QObject *parent)
    : QObject(parent)
{
}

PlaybackThreads::~PlaybackThreads()
{
    shutDown();
}

void PlaybackThreads::adopt(PreviewPlayer &player)
{
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("Lumvar playback"));
    QThread *raw = thread.get();
    // Queued to this object on the GUI thread: the thread object goes once its thread has ended.
    connect(raw, &QThread::finished, this, [this, raw] { forget(raw); });
    player.moveToThread(raw);
    // The player's teardown is the last thing the thread does.
    connect(&player, &QObject::destroyed, raw, &QThread::quit, Qt::DirectConnection);
    // A pipeline's decoded frames come and go on threads that end with it, and the allocator
    // keeps what those threads freed for reuse: without this, every workspace switch with
    // playing previews left tens of MB resident for good. Runs on the ending thread itself; a
    // process on its way out has no use for it.
    quitting.store(false);
    connect(
        raw, &QThread::finished, raw,
        [] {
            if (!quitting.load() && !isShuttingDown())
                malloc_trim(0);
        },
        Qt::DirectConnection);
    raw->start();
    m_threads.push_back({std::move(thread), &player});
}

void PlaybackThreads::release(PreviewPlayer *player)
{
    if (!player)
        return;
    player->markReleased();
    const auto found = std::ranges::find(m_threads, player, &Entry::player);
    if (found == m_threads.end()) {
        // Not ours (never adopted): it lives here and can go here.
        delete player;
        return;
    }
    found->player = nullptr;
    // Runs on the player's thread after whatever was queued to it before.
    player->deleteLater();
}

int PlaybackThreads::runningThreads() const
{
    return static_cast<int>(std::ranges::count_if(m_threads, [](const Entry &entry) { return !entry.thread->isFinished(); }));
}

void PlaybackThreads::shutDown()
{
    shuttingDown.store(true);
    for (Entry &entry : m_threads) {
        if (entry.player) {
            entry.player->markReleased();
            entry.player->deleteLater();
            entry.player = nullptr;
        }
    }
    for (Entry &entry : m_threads)
        entry.thread->wait();
    m_threads.clear();
}

void PlaybackThreads::forget(QThread *thread)
{
    const auto found =
        std::ranges::find_if(m_threads, [thread](const Entry &entry) { return entry.thread.get() == thread; });
    if (found == m_threads.end())
        return;
    found->thread->wait();
    m_threads.erase(found);
}

} // namespace lumvar
