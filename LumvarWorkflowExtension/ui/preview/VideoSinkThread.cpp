#include "ui/preview/VideoSinkThread.h"

#include <QThread>
#include <QVideoSink>

namespace lumvar {

VideoSinkThread::VideoSinkThread()
    : m_thread(std::make_unique<QThread>())
    , m_sink(new QVideoSink)
{
    m_thread->setObjectName(QStringLiteral("Lumvar video sink"));
    // Moved before any pipeline sees it: the backend's renderer takes the sink's thread as its
    // own when the player is given the sink.
    m_sink->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_sink, &QObject::deleteLater);
    m_thread->start();
}

VideoSinkThread::~VideoSinkThread()
{
    m_thread->quit();
    m_thread->wait();
}

} // namespace lumvar
