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
// the end of a body without a length), and a cut-off result would then be kept as the video. The
// declared length counts the bytes on the wire: a body Qt decoded (it does so only when it chose
// the encodings itself) has another length and is not judged; one that came as it was sent is.
bool endedShort(const QNetworkReply &reply, qint64 received)
{
    const QVariant declared = reply.header(QNetworkRequest::ContentLengthHeader);
    if (!declared.isValid())
        return false;
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    const bool decodedByQt = reply.request().rawHeader("Accept-Encoding").isEmpty();
    if (decodedByQt && !encoding.isEmpty() && encoding != "identity")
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

    // Bounds what Qt buffers ahead of our reads: the body is taken as it arrives, to the sink or
    // into memory within the body bound.
    reply->setReadBufferSize(streamingBufferBytes);
    qint64 streamed = 0;
    auto exceedsBound = [&](qint64 length) { return limits.bodyBytes && length > *limits.bodyBytes; };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &finished, [&] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && exceedsBound(declared.toLongLong()))
            stop(outcome.tooLarge);
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &finished, [&] {
        madeProgress();
        if (outcome.sinkFailed || outcome.tooLarge)
            return;
        const QByteArray chunk = reply->readAll();
        streamed += chunk.size();
        if (!sink) {
            if (exceedsBound(streamed))
                stop(outcome.tooLarge);
            else
                outcome.body += chunk;
            return;
        }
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
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        outcome.status = status.toInt();
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isValid())
        outcome.redirectTarget = reply->url().resolved(target);
    if (outcome.sinkFailed || outcome.tooLarge) {
        outcome.body.clear();
        co_return outcome;
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (timedOut || isTransportFailure(error))
        throw TransportError::fromReply(error, timedOut);
    // Qt also reports an answer that is not a success this way (404 as ContentNotFoundError), and
    // that answer is the caller's to judge. Any other failure it reports (a body that would not
    // decompress, a malformed chunk, a request it could not send again) means the body is not
    // the one the server meant, or there was no answer at all.
    if (error != QNetworkReply::NoError && (!outcome.status || outcome.isSuccess()))
        throw TransportError::fromReply(error, false);

    const QByteArray rest = reply->readAll();
    streamed += rest.size();
    if (sink) {
        if (!rest.isEmpty() && sink->write(rest) != rest.size())
            outcome.sinkFailed = true;
    } else if (exceedsBound(streamed)) {
        outcome.tooLarge = true;
        outcome.body.clear();
        co_return outcome;
    } else {
        outcome.body += rest;
    }
    if (!outcome.sinkFailed && endedShort(*reply, streamed))
        throw TransportError::fromReply(QNetworkReply::RemoteHostClosedError, false);
    co_return outcome;
}

} // namespace lumvar
