#include "async/Spawn.h"

#include "log/Log.h"

namespace lumvar::detail {

void reportUnhandled(const char *where, const std::exception *error)
{
    const auto *lumvarError = dynamic_cast<const Error *>(error);
    const QString text = lumvarError ? lumvarError->description()
                         : error     ? QString::fromUtf8(error->what())
                                     : QStringLiteral("unknown error");
    log::line("Lumvar: unhandled failure in %@ · %@", {QString::fromUtf8(where), text});
}

} // namespace lumvar::detail
