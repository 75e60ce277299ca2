#include "log/LogCapture.h"

#include "log/LogSink.h"

#include <QMutexLocker>

namespace lumvar::log {

LogCapture::LogCapture()
{
    QMutexLocker locker(&detail::sinkMutex());
    Q_ASSERT(!detail::capturedLines());
    detail::capturedLines().emplace();
}

LogCapture::~LogCapture()
{
    QMutexLocker locker(&detail::sinkMutex());
    detail::capturedLines().reset();
}

QStringList LogCapture::lines() const
{
    QMutexLocker locker(&detail::sinkMutex());
    return detail::capturedLines().value_or(QStringList());
}

QStringList LogCapture::linesStartingWith(const QString &prefix) const
{
    QStringList matching;
    const QStringList all = lines();
    for (const QString &l : all) {
        if (l.startsWith(prefix))
            matching.append(l);
    }
    return matching;
}

void LogCapture::clear()
{
    QMutexLocker locker(&detail::sinkMutex());
    if (detail::capturedLines())
        detail::capturedLines()->clear();
}

} // namespace lumvar::log
