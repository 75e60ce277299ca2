#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin {

/// Makes the result videos with the ffmpeg command: a continuation of the reference clip's last
/// frame when there is one, else a synthetic picture. Each output is made once and cached.
class VideoMaker
{
public:
    VideoMaker(std::string ffmpeg, std::filesystem::path outputsDirectory);

    /// The finished file, made on first request. Throws std::runtime_error when ffmpeg fails.
    std::filesystem::path output(const std::string &jobId, std::int64_t seconds, const std::string &resolution,
                                 const std::optional<std::filesystem::path> &reference);

private:
    bool run(const std::vector<std::string> &arguments) const;
    std::mutex &lockFor(const std::string &jobId);

    std::string m_ffmpeg;
    std::filesystem::path m_outputsDirectory;
    std::mutex m_locksMutex;
    std::map<std::string, std::unique_ptr<std::mutex>> m_locks;
};

} // namespace standin
