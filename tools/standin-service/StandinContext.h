#pragma once

namespace standin {

struct StandinOptions;
class ServiceState;
class FaultTable;
class RequestRecorder;
class ModelCatalog;
class VideoMaker;
class StopSignal;

/// The parts every route reads; owned by StandinServer, which outlives the routes.
struct StandinContext
{
    const StandinOptions &options;
    ServiceState &state;
    FaultTable &faults;
    RequestRecorder &recorder;
    const ModelCatalog &catalog;
    VideoMaker &videos;
    StopSignal &stop;
};

} // namespace standin
