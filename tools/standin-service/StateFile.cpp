#include "StateFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace standin {

namespace {

std::runtime_error systemError(const std::string &what, const std::filesystem::path &path, int error)
{
    return std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

/// An open descriptor, closed on every path out.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    /// Closes now, reporting the error a late write failure may only show here.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

void writeAll(int fd, const std::string &text, const std::filesystem::path &path)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw systemError("cannot write", path, n < 0 ? errno : EIO);
        written += static_cast<std::size_t>(n);
    }
}

} // namespace

StateFile::StateFile(std::filesystem::path directory)
    : m_target(directory / "state.json")
    , m_partial(directory / "state.json.partial")
{
}

std::optional<std::string> StateFile::read() const
{
    std::ifstream in(m_target, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void StateFile::write(const std::string &text) const
{
    // A leftover of an interrupted save may carry looser permissions; the new file is made
    // afresh with owner-only access, never widened and narrowed afterwards.
    ::unlink(m_partial.c_str());
    Descriptor file(::open(m_partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0)
        throw systemError("cannot create", m_partial, errno);
    try {
        writeAll(file.get(), text, m_partial);
        if (::fsync(file.get()) != 0)
            throw systemError("cannot flush", m_partial, errno);
        if (file.close() != 0)
            throw systemError("cannot close", m_partial, errno);
        if (::rename(m_partial.c_str(), m_target.c_str()) != 0)
            throw systemError("cannot replace " + m_target.string() + " with", m_partial, errno);
    } catch (...) {
        ::unlink(m_partial.c_str());
        throw;
    }
}

} // namespace standin
