#include "async/Spawn.h"

#include "log/Log.h"

namespace lumvar::detail {

void reportUnhandled(const char *where, const std::exception *error)
{
    const QString text = error ? errorDescription(*error) : QStringLiteral("unknown error");
    log::line("Lumvar: unhandled failure in %@ · %@", {QString::fromUtf8(where), text});
}

} // namespace lumvar::detail
