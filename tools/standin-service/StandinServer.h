#pragma once

#include "FaultTable.h"
#include "ModelCatalog.h"
#include "RequestRecorder.h"
#include "StandinOptions.h"
#include "StopSignal.h"

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace standin {

class ServiceState;
class VideoMaker;
class ApiRoutes;
class StorageRoutes;
class ControlRoutes;

/// The whole stand-in: the service listener (API, pages, feed, ingest, control) and the storage
/// listener (signed uploads, outputs), both on loopback, each on its own threads.
class StandinServer
{
public:
    explicit StandinServer(StandinOptions options);
    ~StandinServer();
    StandinServer(const StandinServer &) = delete;
    StandinServer &operator=(const StandinServer &) = delete;

    /// Binds both listeners and starts serving. Throws std::runtime_error when a port is taken.
    void start();
    /// Ends held requests, stops both listeners and waits for their threads.
    void stop();

    [[nodiscard]] int apiPort() const { return m_apiPort; }
    [[nodiscard]] int storagePort() const { return m_storagePort; }

private:
    void prepare(httplib::Server &server, const std::string &listener);

    StandinOptions m_options;
    std::filesystem::path m_dataDirectory;
    bool m_ownsDataDirectory = false;
    FaultTable m_faults;
    RequestRecorder m_recorder;
    ModelCatalog m_catalog;
    StopSignal m_stop;
    std::unique_ptr<ServiceState> m_state;
    std::unique_ptr<VideoMaker> m_videos;
    std::unique_ptr<httplib::Server> m_api;
    std::unique_ptr<httplib::Server> m_storage;
    std::unique_ptr<ApiRoutes> m_apiRoutes;
    std::unique_ptr<StorageRoutes> m_storageRoutes;
    std::unique_ptr<ControlRoutes> m_controlRoutes;
    std::thread m_apiThread;
    std::thread m_storageThread;
    int m_apiPort = -1;
    int m_storagePort = -1;
};

} // namespace standin
