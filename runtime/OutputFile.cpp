#include "runtime/OutputFile.h"

#include "runtime/Exceptions.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {

namespace {

// The temporary file being written, for the signal handler: an interrupted
// tool must not leave a stray temporary beside its output. One at a time is
// enough because the tools that ask for it write their outputs one after the
// other.
char g_pendingTemp[4096];
volatile std::sig_atomic_t g_havePending = 0;
bool g_cleanUpOnSignals = false;

extern "C" void removePendingAndDie(int sig)
{
    if (g_havePending)
        ::unlink(g_pendingTemp);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};


// Holds the cleanup signals back while the temporary file and its record in
// g_pendingTemp are out of step, so a signal never strands the file.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (const int sig : kCleanupSignals)
            sigaddset(&set, sig);
        ::sigprocmask(SIG_BLOCK, &set, &m_previous);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t m_previous;
};

std::string writeErrorMessage(const std::string &path, int err)
{
    return "Unable to write to " + path + ". " + std::strerror(err);
}

[[noreturn]] void failCreate(const std::string &path, int err)
{
    throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(err));
}

std::string followedLink(const std::string &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *resolved = ::realpath(path.c_str(), nullptr)) {
            std::string target(resolved);
            std::free(resolved);
            return target;
        }
    }
    return path;
}

void syncFolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

void OutputFile::CleanUpOnSignals()
{
    if (g_cleanUpOnSignals)
        return;
    g_cleanUpOnSignals = true;
    for (const int sig : kCleanupSignals)
        std::signal(sig, removePendingAndDie);
}

OutputFile::OutputFile(const std::string &path, Options options)
    : m_path(options.followLink ? followedLink(path) : path)
{
    struct stat existing {};
    const bool exists = ::stat(m_path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        failCreate(path, EISDIR);

    const std::size_t slash = m_path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    if (pattern.size() >= sizeof g_pendingTemp)
        failCreate(path, ENAMETOOLONG);

    {
        const SignalsHeld held;
        m_fd = ::mkstemp(pattern.data());
        if (m_fd < 0)
            failCreate(path, errno);
        m_tempPath = pattern;
        if (g_cleanUpOnSignals) {
            std::memcpy(g_pendingTemp, m_tempPath.c_str(), m_tempPath.size() + 1);
            g_havePending = 1;
        }
    }

    if (options.keepAttributes && exists && S_ISREG(existing.st_mode)) {
        // Ownership can only be handed on by a privileged writer; the mode is
        // set afterwards because a change of owner may clear set-id bits.
        if (::fchown(m_fd, existing.st_uid, existing.st_gid) != 0) {
            // Not permitted for an ordinary user: the file becomes theirs.
        }
        if (::fchmod(m_fd, existing.st_mode & 07777) != 0) {
            const int err = errno;
            discard();
            failCreate(path, err);
        }
        return;
    }
    // mkstemp makes the file private; a finished file gets the usual
    // permissions, as if it had been created under its own name.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(m_fd, 0666 & ~mask);
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        const SignalsHeld held;
        ::unlink(m_tempPath.c_str());
        g_havePending = 0;
        m_tempPath.clear();
    }
}

void OutputFile::fail(int err)
{
    discard();
    throw EWriteError(writeErrorMessage(m_path, err));
}

void OutputFile::write(const void *data, std::size_t size)
{
    writeAt(m_size, data, size);
}

void OutputFile::writeAt(std::uint64_t offset, const void *data, std::size_t size)
{
    if (m_fd < 0)
        fail(EBADF);
    const auto *bytes = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    if (offset + size > m_size)
        m_size = offset + size;
}

void OutputFile::commit(bool durable, bool replace)
{
    if (m_fd < 0)
        fail(EBADF);
    if (durable && ::fsync(m_fd) != 0)
        fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        fail(errno);
    if (replace) {
        if (::rename(m_tempPath.c_str(), m_path.c_str()) != 0)
            fail(errno);
    } else if (::renameat2(AT_FDCWD, m_tempPath.c_str(), AT_FDCWD, m_path.c_str(), RENAME_NOREPLACE) != 0) {
        int err = errno;
        // File systems without the no-replace rename still refuse to link
        // over an existing name.
        if (err == EINVAL || err == ENOSYS) {
            err = ::link(m_tempPath.c_str(), m_path.c_str()) == 0 ? 0 : errno;
            if (err == 0)
                ::unlink(m_tempPath.c_str());
        }
        if (err == EEXIST) {
            discard();
            failCreate(m_path, EEXIST);
        }
        if (err != 0)
            fail(err);
    }
    g_havePending = 0;
    m_tempPath.clear();
    if (durable)
        syncFolderOf(m_path);
}

} // namespace zd
