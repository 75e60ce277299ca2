#include "StandinServer.h"

#include "ApiRoutes.h"
#include "ConnectionDropper.h"
#include "ControlRoutes.h"
#include "HttpHelpers.h"
#include "ServiceState.h"
#include "StorageRoutes.h"
#include "VideoMaker.h"

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <sys/socket.h>

namespace standin {

namespace {

using httplib::Request;
using httplib::Response;

// Enough threads that held requests (delays, a stalled feed) never starve the others.
constexpr std::size_t threadsPerListener = 32;
// Every body the service takes is a small JSON document; uploads go to the storage listener.
constexpr std::size_t maximumApiBodyBytes = 16 * 1024 * 1024;

std::filesystem::path makePrivateTemporaryDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "lumvar-standin-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder for the stand-in");
    return pattern;
}

bool isControl(const std::string &path)
{
    return path.starts_with("/_control/");
}

// Answers the request as the rule says; returns false when the rule only delays it.
bool applyFault(const FaultRule &rule, const Request &request, Response &response, StopSignal &stop)
{
    if (rule.delayMs > 0 && !stop.sleepFor(std::chrono::milliseconds(rule.delayMs))) {
        ConnectionDropper::drop(request);
        return true;
    }
    if (!rule.answersItself())
        return false;
    // The client sees the connection close; whatever body it was sending is not read.
    response.set_header("Connection", "close");
    if (rule.drop) {
        ConnectionDropper::drop(request);
        response.status = 500;
        return true;
    }
    std::string body;
    std::string type = "application/json";
    if (rule.body) {
        body = *rule.body;
        type = "text/plain";
    } else if (rule.error) {
        body = nlohmann::json{{"error", *rule.error}}.dump();
    } else if (rule.truncate) {
        body = R"({"data": {"models": [], "jobs": [], "status": "processing"}})";
    }
    response.status = rule.status.value_or(rule.truncate ? 200 : 500);
    if (rule.truncate && body.size() >= 2) {
        auto text = std::make_shared<std::string>(std::move(body));
        response.set_content_provider(text->size(), type,
                                      [text](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                          if (offset != 0)
                                              return false; // cut off after the first half
                                          return sink.write(text->data(), text->size() / 2);
                                      });
    } else {
        response.set_content(body, type);
    }
    return true;
}

} // namespace

StandinServer::StandinServer(StandinOptions options)
    : m_options(std::move(options))
{
    for (const std::string &fault : m_options.faults)
        m_faults.add(FaultRule::fromArgument(fault));
    if (m_options.stateDirectory) {
        m_dataDirectory = *m_options.stateDirectory;
        std::filesystem::create_directories(m_dataDirectory);
    } else {
        m_dataDirectory = makePrivateTemporaryDirectory();
        m_ownsDataDirectory = true;
    }
    m_state = std::make_unique<ServiceState>(m_options, m_dataDirectory, m_options.stateDirectory.has_value());
    m_videos = std::make_unique<VideoMaker>(m_options.ffmpeg, m_state->outputsDirectory());
    const StandinContext context{m_options, *m_state, m_faults, m_recorder, m_catalog, *m_videos, m_stop};
    m_api = std::make_unique<httplib::Server>();
    m_storage = std::make_unique<httplib::Server>();
    m_apiRoutes = std::make_unique<ApiRoutes>(context);
    m_storageRoutes = std::make_unique<StorageRoutes>(context);
    m_controlRoutes = std::make_unique<ControlRoutes>(context);
    prepare(*m_api, "api");
    prepare(*m_storage, "storage");
    m_api->set_payload_max_length(maximumApiBodyBytes);
    m_apiRoutes->install(*m_api);
    m_controlRoutes->install(*m_api);
    m_storageRoutes->install(*m_storage);
}

StandinServer::~StandinServer()
{
    stop();
    if (m_ownsDataDirectory) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dataDirectory, ignored);
    }
}

void StandinServer::prepare(httplib::Server &server, const std::string &listener)
{
    server.new_task_queue = [] { return new httplib::ThreadPool(threadsPerListener); };
    server.set_pre_routing_handler([this, listener](const Request &request, Response &response) {
        if (isControl(request.path))
            return httplib::Server::HandlerResponse::Unhandled;
        const auto query = request.target.find('?');
        m_recorder.record({listener, request.method, request.path,
                           query == std::string::npos ? std::string() : request.target.substr(query + 1),
                           {request.headers.begin(), request.headers.end()},
                           static_cast<std::int64_t>(request.get_header_value<std::uint64_t>("Content-Length"))});
        if (const auto rule = m_faults.take(request.method, request.path))
            if (applyFault(*rule, request, response, m_stop))
                return httplib::Server::HandlerResponse::Handled;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_logger([listener](const Request &request, const Response &response) {
        std::fprintf(stderr, "standin %s: %s %s -> %d\n", listener.c_str(), request.method.c_str(),
                     request.path.c_str(), response.status);
    });
    server.set_exception_handler([](const Request &, Response &response, std::exception_ptr error) {
        std::string message = "Internal error.";
        try {
            std::rethrow_exception(error);
        } catch (const StateNotSaved &e) {
            message = e.what();
        } catch (const std::exception &e) {
            message = std::string("Internal error: ") + e.what();
        } catch (...) {
        }
        sendError(response, 500, message);
    });
}

void StandinServer::start()
{
    const auto bindTo = [this](httplib::Server &server, int port) {
        // cpp-httplib lets other sockets share the port (SO_REUSEPORT): a second stand-in on a
        // port one already serves would start without a word and the kernel would hand each
        // connection to either. Only a port left by a closed socket is taken again, so a restart
        // need not wait for its old connections to time out.
        server.set_socket_options([](socket_t socket) {
            const int yes = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
        if (port == 0)
            return server.bind_to_any_port(m_options.host);
        return server.bind_to_port(m_options.host, port) ? port : -1;
    };
    errno = 0;
    m_apiPort = bindTo(*m_api, m_options.port);
    if (m_apiPort <= 0) {
        // The library says only that it failed; a taken port is the case worth naming.
        const bool taken = errno == EADDRINUSE;
        throw std::runtime_error("cannot listen on " + m_options.host + ":" + std::to_string(m_options.port)
                                 + (taken ? ": the port is already in use" : ""));
    }
    // The storage listener sits beside the service one, on a port of its own.
    m_storagePort = bindTo(*m_storage, 0);
    if (m_storagePort <= 0)
        throw std::runtime_error("cannot open the storage listener");
    m_state->setStorageBaseUrl("http://" + m_options.host + ":" + std::to_string(m_storagePort));
    m_apiThread = std::thread([this] { m_api->listen_after_bind(); });
    m_storageThread = std::thread([this] { m_storage->listen_after_bind(); });
    // A listener takes a stop only once it runs; one asked to stop before that would serve on and
    // never end. Started means running, so a stop right after the start (a signal, a quick restart)
    // is never lost.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_api->is_running() || !m_storage->is_running()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the listeners did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void StandinServer::stop()
{
    m_stop.stop();
    if (m_api)
        m_api->stop();
    if (m_storage)
        m_storage->stop();
    if (m_apiThread.joinable())
        m_apiThread.join();
    if (m_storageThread.joinable())
        m_storageThread.join();
}

} // namespace standin
