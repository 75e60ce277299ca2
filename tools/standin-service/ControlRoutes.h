#pragma once

#include "StandinContext.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace standin {

/// "/_control/...": how tests and the local run steer the stand-in (faults, job outcomes,
/// sessions, credits, the feed mode) and read back what it received. Loopback callers only, and
/// every call that changes something must be sent as application/json.
class ControlRoutes
{
public:
    explicit ControlRoutes(StandinContext context);
    void install(httplib::Server &server);

private:
    StandinContext m_context;
};

} // namespace standin
