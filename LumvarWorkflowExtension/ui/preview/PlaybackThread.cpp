#include "ui/preview/PlaybackThread.h"

#include "ui/preview/PreviewPlayer.h"

#include <QCoreApplication>
#include <QPointer>

namespace lumvar {

namespace {
QPointer<PlaybackThread> &current()
{
    static QPointer<PlaybackThread> thread;
    return thread;
}

void stopCurrent()
{
    if (PlaybackThread *thread = current())
        thread->stop();
}
} // namespace

PlaybackThread &PlaybackThread::instance()
{
    QCoreApplication *app = QCoreApplication::instance();
    Q_ASSERT(app && QThread::currentThread() == app->thread());
    QPointer<PlaybackThread> &thread = current();
    if (!thread) {
        thread = new PlaybackThread(app);
        // The thread must end while the application still delivers events: once its teardown
        // has begun, nothing queued to the thread would run and the players' pipelines would
        // outlive it. Quitting the event loop stops it; a post routine covers an application
        // that is destroyed without one.
        connect(app, &QCoreApplication::aboutToQuit, thread, &PlaybackThread::stop);
        qAddPostRoutine(stopCurrent);
        thread->start();
    }
    return *thread;
}

PlaybackThread::PlaybackThread(QObject *parent)
    : QThread(parent)
{
    setObjectName(QStringLiteral("Lumvar playback"));
    m_home.moveToThread(this);
}

PlaybackThread::~PlaybackThread()
{
    stop();
}

void PlaybackThread::stop()
{
    quit();
    wait();
}

void PlaybackThread::adopt(PreviewPlayer &player)
{
    player.moveToThread(this);
}

void PlaybackThread::release(PreviewPlayer *player)
{
    if (!player)
        return;
    player->markReleased();
    if (isFinished()) {
        // Nothing runs on a stopped thread any more, so the player can go here.
        delete player;
        return;
    }
    QMetaObject::invokeMethod(&m_home, [player] { delete player; });
}

void PlaybackThread::run()
{
    exec();
    // Releases queued while the loop was winding down (the panel closed during a slow first
    // start) still run, so no pipeline outlives the thread; starts not yet reached are skipped.
    QCoreApplication::sendPostedEvents();
}

} // namespace lumvar
