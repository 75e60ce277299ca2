#include "VideoMaker.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>

extern char **environ;

namespace standin {

namespace {

struct FrameSize
{
    int width;
    int height;
};

FrameSize frameSize(const std::string &resolution)
{
    if (resolution == "1080p")
        return {1920, 1080};
    if (resolution == "720p")
        return {1280, 720};
    return {854, 480};
}

} // namespace

VideoMaker::VideoMaker(std::string ffmpeg, std::filesystem::path outputsDirectory)
    : m_ffmpeg(std::move(ffmpeg))
    , m_outputsDirectory(std::move(outputsDirectory))
{
}

std::mutex &VideoMaker::lockFor(const std::string &jobId)
{
    std::lock_guard lock(m_locksMutex);
    auto &slot = m_locks[jobId];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

// Arguments go to the program as they are, never through a shell.
bool VideoMaker::run(const std::vector<std::string> &arguments) const
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(m_ffmpeg.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, m_ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::filesystem::path VideoMaker::output(const std::string &jobId, std::int64_t seconds, const std::string &resolution,
                                         const std::optional<std::filesystem::path> &reference)
{
    std::lock_guard lock(lockFor(jobId));
    const auto target = m_outputsDirectory / (jobId + ".mp4");
    if (std::filesystem::exists(target))
        return target;

    const FrameSize size = frameSize(resolution);
    const std::string w = std::to_string(size.width);
    const std::string h = std::to_string(size.height);
    const std::string duration = std::to_string(seconds);
    const std::string fit = "scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,pad=" + w + ":" + h +
                            ":(ow-iw)/2:(oh-ih)/2,setsar=1,format=yuv420p";
    const auto partial = m_outputsDirectory / (jobId + ".partial.mp4");
    const auto still = m_outputsDirectory / (jobId + ".last.png");
    const std::vector<std::string> encode = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                             "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart", "-t", duration,
                                             partial.string()};

    // Continue from the reference clip: its last frame, slowly zoomed, so the result visibly
    // follows on from what the editor sent.
    bool made = false;
    if (reference
        && run({"-nostdin", "-y", "-loglevel", "error", "-sseof", "-1", "-i", reference->string(), "-update", "1",
                still.string()})
        && std::filesystem::exists(still)) {
        std::vector<std::string> arguments = {"-nostdin", "-y", "-loglevel", "error", "-loop", "1", "-framerate", "24",
                                              "-i", still.string(), "-f", "lavfi", "-i",
                                              "anullsrc=r=48000:cl=stereo", "-vf",
                                              fit + ",zoompan=z='min(zoom+0.0008,1.2)':d=1:s=" + w + "x" + h +
                                                  ":fps=24",
                                              "-r", "24"};
        arguments.insert(arguments.end(), encode.begin(), encode.end());
        made = run(arguments);
    }
    if (!made) {
        std::vector<std::string> arguments = {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                              "testsrc2=size=" + w + "x" + h + ":rate=24", "-f", "lavfi", "-i",
                                              "sine=frequency=440:sample_rate=48000", "-vf", "format=yuv420p",
                                              "-r", "24"};
        arguments.insert(arguments.end(), encode.begin(), encode.end());
        made = run(arguments);
    }
    std::error_code ignored;
    std::filesystem::remove(still, ignored);
    if (!made) {
        std::filesystem::remove(partial, ignored);
        throw std::runtime_error("ffmpeg could not make the output video");
    }
    std::filesystem::rename(partial, target);
    return target;
}

} // namespace standin
