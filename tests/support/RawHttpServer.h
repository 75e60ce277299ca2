#pragma once

#include <QUrl>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumvar::test {

/// A bare HTTP/1.1 server on 127.0.0.1 for the answers an HTTP library will not send: a body cut
/// short, a malformed chunk, an endless stream, no answer at all. Each connection carries one
/// request, read whole (head and a body of its Content-Length) before the script runs; the
/// script writes raw bytes and the connection closes when it returns. Connections are served one
/// at a time on the server's own thread.
class RawHttpServer
{
public:
    struct Request
    {
        std::string method;
        std::string target; ///< as on the request line
        std::string head;   ///< the request line and header lines
        std::string body;
    };

    /// One accepted connection, handed to the script.
    class Connection
    {
    public:
        Connection(int socket, Request request, std::size_t index, const std::atomic<bool> &stopping);

        [[nodiscard]] const Request &request() const { return m_request; }
        /// 0 for the server's first connection.
        [[nodiscard]] std::size_t index() const { return m_index; }
        /// Writes all of `bytes`; false once the peer has gone or the server is stopping.
        bool send(std::string_view bytes);
        /// Holds the connection open until the peer closes it or the server stops.
        void holdOpen();

    private:
        int m_socket = -1;
        Request m_request;
        std::size_t m_index = 0;
        const std::atomic<bool> &m_stopping;
    };

    using Script = std::function<void(Connection &)>;

    explicit RawHttpServer(Script script);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer &) = delete;
    RawHttpServer &operator=(const RawHttpServer &) = delete;

    [[nodiscard]] QUrl url(const QString &pathAndQuery) const;
    [[nodiscard]] std::vector<Request> requests() const;

    /// An answer's head: status line, the given header lines, and the blank line.
    [[nodiscard]] static std::string head(int status, const std::vector<std::string> &headerLines);

private:
    void serve();

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

} // namespace lumvar::test
