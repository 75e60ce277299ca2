#pragma once

#include "async/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkReply>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QIODevice;

namespace lumvar {

/// Limits of one transfer: `idle` is the longest wait for any progress (the request's own time-out
/// interval), `total` bounds the whole transfer. `bodyBytes`, when given, bounds an answer read
/// into memory: a longer one, declared or arriving, stops the transfer at once.
struct TransferLimits
{
    constexpr TransferLimits() = default;
    constexpr TransferLimits(std::chrono::milliseconds idle, std::chrono::milliseconds total,
                             std::optional<qint64> bodyBytes = std::nullopt)
        : idle(idle)
        , total(total)
        , bodyBytes(bodyBytes)
    {
    }

    std::chrono::milliseconds idle{30000};
    std::chrono::milliseconds total{1200000};
    std::optional<qint64> bodyBytes;
};

/// What came back from a transfer that reached the server and got an HTTP answer or at least
/// ended without a transport failure.
struct TransferOutcome
{
    std::optional<int> status; ///< none when the answer was not HTTP
    QByteArray body;           ///< empty when a sink took the body
    bool sinkFailed = false;   ///< the sink refused bytes; the transfer was stopped
    bool tooLarge = false;     ///< the answer passed `TransferLimits::bodyBytes`; the transfer was stopped
    QUrl redirectTarget;       ///< absolute; set when the answer is a redirect that Qt did not follow

    /// Whether the answer is HTTP and a success (2xx).
    [[nodiscard]] bool isSuccess() const { return status && *status >= 200 && *status <= 299; }
};

/// Awaits one `QNetworkReply` with our own time-outs and cancellation. Qt reports a time-out and
/// an abort with the same error code, so the timers are ours and a time-out surfaces as a
/// `TransportError`, a cancellation through `token` as `Cancelled`. Transport failures throw
/// `TransportError`, and so does every other failure the reply reports on a success or on no
/// answer at all (a body that would not decompress or parse, a request Qt could not send again);
/// every HTTP answer that is not a success comes back as an outcome, as does every whole success.
class NetworkTransfer
{
public:
    using UploadProgress = std::function<void(qint64 sent, qint64 total)>;

    /// Takes ownership of `reply` (released with deleteLater). When `sink` is given the body is
    /// written there as it arrives, so large downloads never sit in memory; otherwise it is read
    /// into `TransferOutcome::body`, within `limits.bodyBytes` when given.
    static QCoro::Task<TransferOutcome> run(QNetworkReply *reply, TransferLimits limits, CancelToken token,
                                            QIODevice *sink = nullptr, UploadProgress onUploadProgress = {});
};

} // namespace lumvar
