#pragma once

#include "async/Error.h"

#include <QNetworkReply>

namespace lumvar {

/// A request that never got an HTTP answer: time-out, no route, refused, lost, TLS. The texts are
/// fixed per class and never carry the address: `QNetworkReply::errorString()` embeds the URL, and
/// a signed upload URL is a credential. A time-out is one of these, never a cancellation.
class TransportError final : public Error
{
public:
    enum class Kind { TimedOut, HostNotFound, CannotConnect, ConnectionLost, Secure, Other };

    explicit TransportError(Kind kind);

    /// Classifies a failed reply; `timedOut` is our own time-out flag, since Qt reports an abort
    /// the same way whatever caused it.
    [[nodiscard]] static TransportError fromReply(QNetworkReply::NetworkError error, bool timedOut);

    [[nodiscard]] Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace lumvar
