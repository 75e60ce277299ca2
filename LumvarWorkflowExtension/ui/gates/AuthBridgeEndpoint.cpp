/*
 * Forwards each page post unchanged as the posted signal, leaving every check to whoever is
 * connected.
 */
#include "ui/gates/AuthBridgeEndpoint.h"

namespace lumvar {

void AuthBridgeEndpoint::postMessage(const QJsonValue &body)
{
    Q_EMIT posted(body);
}

} // namespace lumvar
