#include "support/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace lumvar::test {

namespace {

constexpr int pollMilliseconds = 20;

// Waits for `events` on `socket` until they come (true) or the server stops (false).
bool waitFor(int socket, short events, const std::atomic<bool> &stopping)
{
    while (!stopping) {
        pollfd entry{socket, events, 0};
        const int ready = ::poll(&entry, 1, pollMilliseconds);
        if (ready > 0)
            return true;
        if (ready < 0)
            return false;
    }
    return false;
}

std::size_t declaredLength(const std::string &head)
{
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
}

// Reads one request; false when the peer sent none.
bool readRequest(int socket, RawHttpServer::Request &request, const std::atomic<bool> &stopping)
{
    std::string bytes;
    char buffer[65536];
    std::size_t headEnd = std::string::npos;
    auto receive = [&] {
        if (!waitFor(socket, POLLIN, stopping))
            return false;
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count <= 0)
            return false;
        bytes.append(buffer, static_cast<std::size_t>(count));
        return true;
    };
    while ((headEnd = bytes.find("\r\n\r\n")) == std::string::npos)
        if (!receive())
            return false;
    request.head = bytes.substr(0, headEnd);
    const std::size_t length = declaredLength(request.head);
    while (bytes.size() - headEnd - 4 < length)
        if (!receive())
            break;
    request.body = bytes.substr(headEnd + 4);
    const auto firstSpace = request.head.find(' ');
    const auto secondSpace = request.head.find(' ', firstSpace + 1);
    request.method = request.head.substr(0, firstSpace);
    request.target = request.head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    return true;
}

} // namespace

RawHttpServer::Connection::Connection(int socket, Request request, std::size_t index, const std::atomic<bool> &stopping)
    : m_socket(socket)
    , m_request(std::move(request))
    , m_index(index)
    , m_stopping(stopping)
{
}

bool RawHttpServer::Connection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (!waitFor(m_socket, POLLOUT, m_stopping))
            return false;
        const ssize_t count = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

void RawHttpServer::Connection::holdOpen()
{
    char buffer[4096];
    while (waitFor(m_socket, POLLIN, m_stopping))
        if (::recv(m_socket, buffer, sizeof buffer, 0) <= 0)
            return;
}

RawHttpServer::RawHttpServer(Script script)
    : m_script(std::move(script))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        throw std::runtime_error("the raw test server cannot listen");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer()
{
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

void RawHttpServer::serve()
{
    for (std::size_t index = 0; waitFor(m_listener, POLLIN, m_stopping);) {
        const int socket = ::accept(m_listener, nullptr, nullptr);
        if (socket < 0)
            continue;
        Request request;
        if (readRequest(socket, request, m_stopping)) {
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            Connection connection(socket, std::move(request), index++, m_stopping);
            m_script(connection);
        }
        ::close(socket);
    }
}

QUrl RawHttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port) + pathAndQuery);
}

std::vector<RawHttpServer::Request> RawHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string RawHttpServer::head(int status, const std::vector<std::string> &headerLines)
{
    std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const std::string &line : headerLines)
        text += line + "\r\n";
    return text + "\r\n";
}

} // namespace lumvar::test
