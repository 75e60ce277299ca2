#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace lumvar::test {

/// Sets the process's file creation mask for a scope and puts the earlier one back.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_previous;
};

/// The permission bits of `path` itself (not of a link's target); -1 when it cannot be read.
inline int permissionBits(const char *path)
{
    struct stat info {};
    if (::lstat(path, &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

} // namespace lumvar::test
