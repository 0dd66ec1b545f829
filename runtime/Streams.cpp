#include "Streams.h"

#include "Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

// ---- Stream ---------------------------------------------------------------

std::int64_t Stream::size()
{
    const std::int64_t here = position();
    const std::int64_t end = seek(0, SeekOrigin::End);
    seek(here, SeekOrigin::Begin);
    return end;
}

void Stream::readBuffer(void *buffer, std::int64_t count)
{
    if (count != 0 && read(buffer, count) != count)
        throw EReadError(kStreamReadError);
}

void Stream::writeBuffer(const void *buffer, std::int64_t count)
{
    if (count != 0 && write(buffer, count) != count)
        throw EWriteError(kStreamWriteError);
}

// ---- FileStream -----------------------------------------------------------

namespace {

// The files this process holds exclusively, by device and inode. flock belongs
// to an open file description, so each open() of a file the process already
// holds would be refused like another program: the player would keep itself
// out of a file listed twice or reached through a link. Instead the exclusive
// openers of one file count themselves in, and the lock stays on a descriptor
// of the table's own until the last of them has closed.
struct HeldFile {
    int lockFd = -1;
    std::size_t openers = 0;
};

struct HeldFiles {
    std::mutex mutex;
    std::map<std::pair<std::uint64_t, std::uint64_t>, HeldFile> files;
};

HeldFiles &heldFiles()
{
    // Never destroyed: a stream kept in a static object may close after
    // every other static has gone.
    static HeldFiles *const table = new HeldFiles;
    return *table;
}

// Counts an opener of the file open on fd in, locking the file when the process
// does not hold it yet. Returns 0, or the errno of the failure (EBUSY when
// another program holds the lock).
int holdExclusively(int fd, std::uint64_t device, std::uint64_t inode)
{
    HeldFiles &held = heldFiles();
    const std::lock_guard guard(held.mutex);
    const auto [at, isNew] = held.files.try_emplace({device, inode});
    if (!isNew) {
        ++at->second.openers;
        return 0;
    }
    int err = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        err = errno == EWOULDBLOCK ? EBUSY : errno;
    } else {
        // The duplicate shares the locked description, so the lock outlives
        // this opener's own descriptor.
        at->second.lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (at->second.lockFd < 0) {
            err = errno;
            ::flock(fd, LOCK_UN);
        }
    }
    if (err != 0) {
        held.files.erase(at);
        return err;
    }
    at->second.openers = 1;
    return 0;
}

void letGo(std::uint64_t device, std::uint64_t inode)
{
    HeldFiles &held = heldFiles();
    const std::lock_guard guard(held.mutex);
    const auto at = held.files.find({device, inode});
    if (at == held.files.end() || --at->second.openers > 0)
        return;
    ::close(at->second.lockFd); // the last descriptor of the locked description: the lock goes
    held.files.erase(at);
}

} // namespace

FileStream::FileStream(const std::string &path, bool exclusive)
{
    // O_NONBLOCK changes nothing for a regular file; for a FIFO or a device
    // planted under a container's name it turns a wait without end, in the
    // open or in a read, into a short read that the caller reports.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        throw EFOpenError(CannotOpenFileMessage(path, err), err);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw EFOpenError(CannotOpenFileMessage(path, err), err);
    }
    if (exclusive) {
        int err = 0;
        try {
            err = holdExclusively(fd, st.st_dev, st.st_ino);
        } catch (const std::bad_alloc &) {
            err = ENOMEM;
        }
        if (err != 0) {
            ::close(fd);
            throw EFOpenError(CannotOpenFileMessage(path, err), err);
        }
        m_sharesLock = true;
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    m_fd = fd;
}

FileStream::~FileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_sharesLock)
        letGo(m_device, m_inode);
}

std::int64_t FileStream::read(void *buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    auto *out = static_cast<char *>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30));
        const ssize_t n = ::read(m_fd, out + done, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

std::int64_t FileStream::write(const void *, std::int64_t)
{
    return 0;
}

std::int64_t FileStream::seek(std::int64_t offset, SeekOrigin origin)
{
    const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0)
        throw EStreamError(std::strerror(errno));
    return pos;
}

void FileStream::setSize(std::int64_t)
{
    throw EStreamError(kStreamWriteError);
}

std::int64_t FileStream::size()
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw EStreamError(std::strerror(errno));
    return st.st_size;
}

FileIdentity FileStream::identity()
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw EStreamError(std::strerror(errno));
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_size,
                        std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

std::int64_t FileStream::dataFrom(std::int64_t from)
{
    const off_t at = ::lseek(m_fd, static_cast<off_t>(from), SEEK_DATA);
    if (at >= 0)
        return at;
    // ENXIO: nothing but a hole from there to the end.
    return errno == ENXIO ? std::max(from, size()) : from;
}

// ---- MemoryStream ---------------------------------------------------------

MemoryStream::~MemoryStream()
{
    std::free(m_data);
}

void MemoryStream::reserve(std::int64_t capacity)
{
    if (capacity <= m_capacity)
        return;
    constexpr std::int64_t kGranule = 0x2000;
    // No allocation comes near this, and the rounding below must not overflow.
    if (capacity > std::numeric_limits<std::int64_t>::max() / 2)
        throw EStreamError(kMemoryStreamError);
    // Grow geometrically so repeated small writes stay linear overall.
    std::int64_t grown = std::max<std::int64_t>(capacity, m_capacity + m_capacity / 2);
    grown = (grown + kGranule - 1) & ~(kGranule - 1);
    if (static_cast<std::uint64_t>(grown) > std::numeric_limits<std::size_t>::max())
        throw EStreamError(kMemoryStreamError);
    void *p = std::realloc(m_data, static_cast<std::size_t>(grown));
    if (!p)
        throw EStreamError(kMemoryStreamError);
    m_data = static_cast<std::uint8_t *>(p);
    m_capacity = grown;
}

std::int64_t MemoryStream::read(void *buffer, std::int64_t count)
{
    // A seek may leave the position before the start; nothing is read there.
    if (count <= 0 || m_position < 0 || m_position >= m_size)
        return 0;
    const std::int64_t n = std::min(count, m_size - m_position);
    std::memcpy(buffer, m_data + m_position, static_cast<std::size_t>(n));
    m_position += n;
    return n;
}

std::int64_t MemoryStream::write(const void *buffer, std::int64_t count)
{
    if (count <= 0 || m_position < 0)
        return 0;
    if (count > std::numeric_limits<std::int64_t>::max() - m_position)
        throw EStreamError(kMemoryStreamError);
    const std::int64_t end = m_position + count;
    if (end > m_size) {
        reserve(end);
        if (m_position > m_size)
            std::memset(m_data + m_size, 0, static_cast<std::size_t>(m_position - m_size));
        m_size = end;
    }
    std::memcpy(m_data + m_position, buffer, static_cast<std::size_t>(count));
    m_position = end;
    return count;
}

std::int64_t MemoryStream::seek(std::int64_t offset, SeekOrigin origin)
{
    const std::int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? m_position : m_size;
    m_position = base + offset;
    return m_position;
}

void MemoryStream::setSize(std::int64_t newSize)
{
    if (newSize < 0)
        throw EStreamError(kMemoryStreamError);
    reserve(newSize);
    if (newSize > m_size)
        std::memset(m_data + m_size, 0, static_cast<std::size_t>(newSize - m_size));
    m_size = newSize;
    if (m_position > m_size)
        m_position = m_size;
}

void MemoryStream::clear()
{
    m_size = 0;
    m_position = 0;
}

// ---- StringStream ---------------------------------------------------------

std::int64_t StringStream::read(void *buffer, std::int64_t count)
{
    const auto len = static_cast<std::int64_t>(m_data.size());
    if (count <= 0 || m_position < 0 || m_position >= len)
        return 0;
    const std::int64_t n = std::min(count, len - m_position);
    std::memcpy(buffer, m_data.data() + m_position, static_cast<std::size_t>(n));
    m_position += n;
    return n;
}

std::int64_t StringStream::write(const void *buffer, std::int64_t count)
{
    if (count <= 0 || m_position < 0 || count > std::numeric_limits<std::int64_t>::max() - m_position)
        return 0;
    const auto end = static_cast<std::size_t>(m_position + count);
    try {
        if (end > m_data.size())
            m_data.resize(end);
    } catch (const std::exception &) {
        return 0; // could not grow: nothing written
    }
    std::memcpy(m_data.data() + m_position, buffer, static_cast<std::size_t>(count));
    m_position += count;
    return count;
}

std::int64_t StringStream::seek(std::int64_t offset, SeekOrigin origin)
{
    const std::int64_t base = origin == SeekOrigin::Begin ? 0
                              : origin == SeekOrigin::Current ? m_position
                                                              : static_cast<std::int64_t>(m_data.size());
    m_position = base + offset;
    return m_position;
}

void StringStream::setSize(std::int64_t newSize)
{
    if (newSize < 0)
        throw EStreamError(kMemoryStreamError);
    try {
        m_data.resize(static_cast<std::size_t>(newSize));
    } catch (const std::exception &) {
        throw EStreamError(kMemoryStreamError);
    }
    if (m_position > newSize)
        m_position = newSize;
}

} // namespace zd
