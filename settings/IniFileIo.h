#pragma once
// The file side of IniFile: reading a regular file and nothing else, and
// copying ranges of the original into the replacement (which zd::OutputFile
// writes beside it and renames into place). Internal to the settings module.

#include "runtime/OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace zd::ini {

// Bytes read or copied at a time.
inline constexpr std::size_t kBlockBytes = 64 * 1024;

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

ssize_t ReadSome(int fd, char *buffer, std::size_t count);

// Opens a file for reading only when it is a regular file; -1 and errno
// otherwise (ENOENT: simply missing).
int OpenRegularForReading(const std::string &path);

// Copies source bytes [from, to) into out; to == UINT64_MAX copies to the end,
// which must come within IniFile::kMaxScanBytes. False on a read error.
// Throws what OutputFile::write throws.
bool CopyRange(int source, std::uint64_t from, std::uint64_t to, OutputFile &out);

} // namespace zd::ini
