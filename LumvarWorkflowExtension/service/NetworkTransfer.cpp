#include "service/NetworkTransfer.h"

#include "async/Error.h"
#include "async/Wakeup.h"
#include "service/TransportError.h"

#include <QIODevice>
#include <QTimer>

#include <memory>

namespace lumvar {

namespace {

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

// Qt numbers transport and proxy failures below 200; the codes above describe HTTP answers.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && static_cast<int>(error) < 200;
}

// Bounds what Qt buffers ahead of our reads when streaming to a sink.
constexpr qint64 streamingBufferBytes = 1 << 20;

// Whether the answer's body came short of the length its headers declared. Qt 6.4 can end a reply
// whose connection closed mid-body as if it were complete (its reader takes a closed socket for
// the end of a body without a length), and a cut-off result would then be kept as the video. A
// body Qt decoded (gzip) has another length than declared and is not judged.
bool endedShort(const QNetworkReply &reply, qint64 received)
{
    const QVariant declared = reply.header(QNetworkRequest::ContentLengthHeader);
    if (!declared.isValid())
        return false;
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return false;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() == 204 || status.toInt() == 304))
        return false;
    return received < declared.toLongLong();
}

} // namespace

QCoro::Task<TransferOutcome> NetworkTransfer::run(QNetworkReply *rawReply, TransferLimits limits, CancelToken token,
                                                  QIODevice *sink, UploadProgress onUploadProgress)
{
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(rawReply);
    TransferOutcome outcome;
    bool timedOut = false;
    bool cancelled = false;

    Wakeup finished;
    QTimer idleTimer;
    QTimer totalTimer;
    idleTimer.setSingleShot(true);
    totalTimer.setSingleShot(true);

    auto stop = [&](bool &flag) {
        if (reply->isFinished())
            return; // the answer is in; the queued resume will report it as it is
        flag = true;
        reply->abort();
    };
    QObject::connect(&idleTimer, &QTimer::timeout, &finished, [&] { stop(timedOut); });
    QObject::connect(&totalTimer, &QTimer::timeout, &finished, [&] { stop(timedOut); });
    const auto cancelConnection = token.onCancelled(&finished, [&] { stop(cancelled); });
    auto madeProgress = [&] { idleTimer.start(limits.idle); };

    if (sink)
        reply->setReadBufferSize(streamingBufferBytes);
    qint64 streamed = 0;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &finished, [&] {
        madeProgress();
        if (!sink || outcome.sinkFailed)
            return;
        const QByteArray chunk = reply->readAll();
        streamed += chunk.size();
        if (sink->write(chunk) != chunk.size()) {
            outcome.sinkFailed = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &finished, madeProgress);
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &finished, [&](qint64 sent, qint64 total) {
        madeProgress();
        if (onUploadProgress)
            onUploadProgress(sent, total);
    });
    // Queued: resume from the event loop, never inside abort() or Qt's own emission.
    QObject::connect(reply.get(), &QNetworkReply::finished, &finished, &Wakeup::fire, Qt::QueuedConnection);

    if (token.isCancelled()) {
        cancelled = true;
        reply->abort();
        // A reply that had already finished emits nothing on abort(); resume anyway.
        QMetaObject::invokeMethod(&finished, &Wakeup::fire, Qt::QueuedConnection);
    } else if (!reply->isFinished()) {
        idleTimer.start(limits.idle);
        totalTimer.start(limits.total);
    } else {
        QMetaObject::invokeMethod(&finished, &Wakeup::fire, Qt::QueuedConnection);
    }
    co_await finished.wait();
    QObject::disconnect(cancelConnection);
    idleTimer.stop();
    totalTimer.stop();

    if (cancelled)
        throw Cancelled();
    if (outcome.sinkFailed)
        co_return outcome;
    const QNetworkReply::NetworkError error = reply->error();
    if (timedOut || isTransportFailure(error))
        throw TransportError::fromReply(error, timedOut);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        outcome.status = status.toInt();
    if (sink) {
        const QByteArray rest = reply->readAll();
        streamed += rest.size();
        if (!rest.isEmpty() && sink->write(rest) != rest.size())
            outcome.sinkFailed = true;
    } else {
        outcome.body = reply->readAll();
        streamed = outcome.body.size();
    }
    if (!outcome.sinkFailed && endedShort(*reply, streamed))
        throw TransportError::fromReply(QNetworkReply::RemoteHostClosedError, false);
    co_return outcome;
}

} // namespace lumvar
