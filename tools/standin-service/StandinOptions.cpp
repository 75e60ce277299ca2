#include "StandinOptions.h"

#include <stdexcept>

namespace standin {

namespace {

int toInt(const std::string &flag, const std::string &text)
{
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size())
            return value;
    } catch (const std::exception &) {
    }
    throw std::invalid_argument(flag + " needs a whole number, got \"" + text + "\"");
}

double toDouble(const std::string &flag, const std::string &text)
{
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size() && value >= 0)
            return value;
    } catch (const std::exception &) {
    }
    throw std::invalid_argument(flag + " needs a non-negative number, got \"" + text + "\"");
}

} // namespace

const char *StandinOptions::usage()
{
    return "usage: lumvar-standin [--port N] [--host 127.0.0.1] [--state-dir DIR] [--ffmpeg PATH]\n"
           "                      [--job-seconds S | --job-polls N] [--fault ROUTE=FAULT]...\n"
           "                      [--appcast newer|same|malformed|missing|stall] [--credits N]\n";
}

StandinOptions StandinOptions::parse(int argc, char **argv)
{
    StandinOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(flag + " needs a value");
            return argv[++i];
        };
        if (flag == "--port") {
            options.port = toInt(flag, value());
            if (options.port < 0 || options.port > 65535)
                throw std::invalid_argument("--port must be between 0 and 65535");
        } else if (flag == "--host") {
            options.host = value();
            // Sessions and signed uploads are only as private as the socket: loopback only.
            if (options.host != "127.0.0.1")
                throw std::invalid_argument("--host must be 127.0.0.1: the stand-in listens on loopback only");
        } else if (flag == "--state-dir") {
            options.stateDirectory = std::filesystem::path(value());
        } else if (flag == "--ffmpeg") {
            options.ffmpeg = value();
        } else if (flag == "--job-seconds") {
            options.jobSeconds = toDouble(flag, value());
        } else if (flag == "--job-polls") {
            options.jobPolls = toInt(flag, value());
            if (*options.jobPolls < 0)
                throw std::invalid_argument("--job-polls must not be negative");
        } else if (flag == "--fault") {
            options.faults.push_back(value());
        } else if (flag == "--appcast") {
            options.appcastMode = value();
        } else if (flag == "--credits") {
            options.startingCredits = toInt(flag, value());
        } else {
            throw std::invalid_argument("unknown argument \"" + flag + "\"");
        }
    }
    return options;
}

} // namespace standin
