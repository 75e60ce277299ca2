#pragma once

#include "StandinContext.h"

namespace httplib {
class Server;
class ContentReader;
struct Request;
struct Response;
}

namespace standin {

/// The storage listener, on its own port like a separate storage host: the signed upload PUT and
/// the output videos. Both refuse any request that carries a cookie, since a client must never
/// send the service's session to storage.
class StorageRoutes
{
public:
    explicit StorageRoutes(StandinContext context);
    void install(httplib::Server &server);

private:
    void put(const httplib::Request &request, httplib::Response &response,
             const httplib::ContentReader &reader) const;
    void output(const httplib::Request &request, httplib::Response &response) const;

    StandinContext m_context;
};

} // namespace standin
