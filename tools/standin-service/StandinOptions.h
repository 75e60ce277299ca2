#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace standin {

/// Command-line settings of the stand-in service.
struct StandinOptions
{
    std::string host = "127.0.0.1";
    int port = 8787;
    std::optional<std::filesystem::path> stateDirectory;
    std::string ffmpeg = "ffmpeg";
    double jobSeconds = 8.0;
    /// When set, jobs move by the number of status queries instead of by time.
    std::optional<int> jobPolls;
    /// "ROUTE=FAULT" as given on the command line; FAULT is a status code or a JSON object.
    std::vector<std::string> faults;
    std::string appcastMode = "same";
    int startingCredits = 500;

    /// Throws std::invalid_argument with a readable message on a bad argument.
    static StandinOptions parse(int argc, char **argv);
    static const char *usage();
};

} // namespace standin
