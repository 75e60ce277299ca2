#pragma once

#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace lumvar::test {

/// An HTTP server on 127.0.0.1 that records every request and answers from a table of routes, for
/// tests of the client's exact wire behaviour. Runs on its own thread; thread-safe.
class RecordingServer
{
public:
    struct Request
    {
        std::string method;
        std::string path;    ///< percent-decoded
        std::string rawPath; ///< as sent on the wire
        std::string query; ///< the raw query, without "?"
        std::multimap<std::string, std::string> headers; ///< names lower-cased
        std::string body;

        [[nodiscard]] bool hasHeader(const std::string &lowerName) const { return headers.count(lowerName) > 0; }
        [[nodiscard]] std::string header(const std::string &lowerName) const;
    };

    struct Reply
    {
        Reply(int status = 200, std::string body = {}, std::string contentType = "application/json",
              std::vector<std::pair<std::string, std::string>> headers = {},
              std::chrono::milliseconds delay = std::chrono::milliseconds(0))
            : status(status)
            , body(std::move(body))
            , contentType(std::move(contentType))
            , headers(std::move(headers))
            , delay(delay)
        {
        }

        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;
        std::chrono::milliseconds delay{0}; ///< held before answering (ends early when the server stops)
    };

    using Handler = std::function<Reply(const Request &)>;

    RecordingServer();
    ~RecordingServer();
    RecordingServer(const RecordingServer &) = delete;
    RecordingServer &operator=(const RecordingServer &) = delete;

    /// Routes are matched on method and path (without the query); unmatched requests get 404.
    void on(const std::string &method, const std::string &path, Reply reply);
    void on(const std::string &method, const std::string &path, Handler handler);

    [[nodiscard]] QUrl url(const QString &pathAndQuery = QString()) const;
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::vector<Request> requests() const;
    [[nodiscard]] Request lastRequest() const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopping;
    bool m_stopped = false;
    std::map<std::pair<std::string, std::string>, Handler> m_routes;
    std::vector<Request> m_requests;
};

} // namespace lumvar::test
