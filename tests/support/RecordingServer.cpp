#include "support/RecordingServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace lumvar::test {

std::string RecordingServer::Request::header(const std::string &lowerName) const
{
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

RecordingServer::RecordingServer()
    : m_server(std::make_unique<httplib::Server>())
{
    auto handle = [this](const httplib::Request &in, httplib::Response &out) {
        Request request;
        request.method = in.method;
        request.path = in.path;
        const auto queryStart = in.target.find('?');
        request.rawPath = in.target.substr(0, queryStart);
        if (queryStart != std::string::npos)
            request.query = in.target.substr(queryStart + 1);
        for (const auto &[name, value] : in.headers) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            request.headers.emplace(lower, value);
        }
        request.body = in.body;

        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            const auto it = m_routes.find({request.method, request.path});
            if (it != m_routes.end())
                handler = it->second;
        }
        const Reply reply = handler ? handler(request) : Reply{404, R"({"error":"not found"})"};
        if (reply.delay.count() > 0) {
            std::unique_lock lock(m_mutex);
            m_stopping.wait_for(lock, reply.delay, [this] { return m_stopped; });
        }
        out.status = reply.status;
        for (const auto &[name, value] : reply.headers)
            out.set_header(name, value);
        out.set_content(reply.body, reply.contentType);
    };
    const std::string anyPath = ".*";
    m_server->Get(anyPath, handle);
    m_server->Post(anyPath, handle);
    m_server->Put(anyPath, handle);
    m_server->Delete(anyPath, handle);
    m_server->Patch(anyPath, handle);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RecordingServer::~RecordingServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_stopping.notify_all();
    m_server->stop();
    m_thread.join();
}

void RecordingServer::on(const std::string &method, const std::string &path, Reply reply)
{
    on(method, path, [reply](const Request &) { return reply; });
}

void RecordingServer::on(const std::string &method, const std::string &path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes[{method, path}] = std::move(handler);
}

QUrl RecordingServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port) + pathAndQuery);
}

std::vector<RecordingServer::Request> RecordingServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

RecordingServer::Request RecordingServer::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.empty() ? Request{} : m_requests.back();
}

} // namespace lumvar::test
