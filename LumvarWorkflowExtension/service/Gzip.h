#pragma once

#include <QByteArray>

#include <optional>

namespace lumvar {

/// `data` in gzip framing (RFC 1952), as a "Content-Encoding: gzip" body must be; none if zlib
/// fails. Qt's qCompress is not a substitute: it writes zlib framing behind a length prefix.
[[nodiscard]] std::optional<QByteArray> gzipCompress(const QByteArray &data);

} // namespace lumvar
