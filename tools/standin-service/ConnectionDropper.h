#pragma once

namespace httplib {
struct Request;
}

namespace standin {

/// Cuts a request's connection without an answer, the way a failing network would. The HTTP
/// library gives handlers no socket, so the socket is found by its two port numbers.
class ConnectionDropper
{
public:
    /// Returns whether the connection was found and shut down.
    static bool drop(const httplib::Request &request);
};

} // namespace standin
