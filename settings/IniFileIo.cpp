#include "settings/IniFileIo.h"

#include "settings/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>

namespace zd::ini {

ssize_t ReadSome(int fd, char *buffer, std::size_t count)
{
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Opens a file for reading only when it is a regular file. A name that is
// something else is not even opened, since opening a device can have effects
// of its own; O_NONBLOCK keeps a FIFO swapped in under the name meanwhile from
// stalling the open, and the check after it has the last word. errno tells
// the caller whether the file was simply missing.
int OpenRegularForReading(const std::string &path)
{
    struct stat named{};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return -1;
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return fd.release();
}

bool CopyRange(int source, std::uint64_t from, std::uint64_t to, OutputFile &out)
{
    std::string buffer(kBlockBytes, '\0');
    while (from < to) {
        if (from > IniFile::kMaxScanBytes)
            return false;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
        ssize_t n;
        do {
            n = ::pread(source, buffer.data(), want, static_cast<off_t>(from));
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return false;
        if (n == 0)
            return to == UINT64_MAX;
        out.write(buffer.data(), static_cast<std::size_t>(n));
        from += static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace zd::ini
