#pragma once

#include "async/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkReply>

#include <chrono>
#include <functional>
#include <optional>

class QIODevice;

namespace lumvar {

/// Time limits of one transfer: `idle` is the longest wait for any progress (the request's own
/// time-out interval), `total` bounds the whole transfer.
struct TransferLimits
{
    std::chrono::milliseconds idle{30000};
    std::chrono::milliseconds total{1200000};
};

/// What came back from a transfer that reached the server and got an HTTP answer or at least
/// ended without a transport failure.
struct TransferOutcome
{
    std::optional<int> status; ///< none when the answer was not HTTP
    QByteArray body;           ///< empty when a sink took the body
    bool sinkFailed = false;   ///< the sink refused bytes; the transfer was stopped
};

/// Awaits one `QNetworkReply` with our own time-outs and cancellation. Qt reports a time-out and
/// an abort with the same error code, so the timers are ours and a time-out surfaces as a
/// `TransportError`, a cancellation through `token` as `Cancelled`. Transport failures throw
/// `TransportError`; every HTTP answer, success or not, comes back as an outcome.
class NetworkTransfer
{
public:
    using UploadProgress = std::function<void(qint64 sent, qint64 total)>;

    /// Takes ownership of `reply` (released with deleteLater). When `sink` is given the body is
    /// written there as it arrives, so large downloads never sit in memory.
    static QCoro::Task<TransferOutcome> run(QNetworkReply *reply, TransferLimits limits, CancelToken token,
                                            QIODevice *sink = nullptr, UploadProgress onUploadProgress = {});
};

} // namespace lumvar
