/*
 * Runs ZD_LOCK_PROBE as a separate process and talks to it over two pipes: its first output line
 * tells how the open went, and the end of its input tells a holding one to finish. Start hands
 * both pipe ends and the pid to its caller, which has to close the ends and reap the process with
 * Wait.
 */
#include "tests/runtime/LockProbe.h"

#include <cerrno>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zdtest {

namespace {

struct Started {
    int pid = -1;
    int input = -1;  // the program's stdin
    int output = -1; // its stdout
};

Started Start(const char *mode, const std::string &path)
{
    // O_CLOEXEC keeps the parent's ends out of the child; the dup2 copies at 0 and 1 lose the flag
    // and survive. If the child inherited in[1], its own copy would keep its input from ever
    // ending.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for lock_probe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char *argv[] = {ZD_LOCK_PROBE, mode, path.c_str(), nullptr};
    Started started;
    if (::posix_spawn(&started.pid, ZD_LOCK_PROBE, &actions, nullptr, const_cast<char **>(argv), environ) != 0)
        throw std::runtime_error("cannot start " ZD_LOCK_PROBE);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    started.input = in[1];
    started.output = out[0];
    return started;
}

// What the program says up to its first newline (or the end of its output).
std::string FirstLine(int fd)
{
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// Retries when a signal interrupts the wait; a program that did not exit normally gives -1, which
// matches no exit status.
int Wait(int pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

ElsewhereOpen OpenElsewhere(const std::string &path)
{
    const Started probe = Start("try", path);
    ::close(probe.input);
    const std::string said = FirstLine(probe.output);
    ::close(probe.output);
    const int status = Wait(probe.pid);
    ElsewhereOpen result;
    result.opened = status == 0 && said == "opened";
    if (!result.opened)
        result.refusal = said;
    return result;
}

HeldElsewhere::HeldElsewhere(const std::string &path)
{
    const Started probe = Start("hold", path);
    m_pid = probe.pid;
    m_input = probe.input;
    // Blocks until the other program has opened the file or been refused, so the lock is settled
    // when the constructor returns.
    m_holds = FirstLine(probe.output) == "opened";
    ::close(probe.output);
}

// The close must come first: it ends the read loop of the holding program, which Wait would
// otherwise wait for forever. After Wait the process is gone, and its lock with it.
HeldElsewhere::~HeldElsewhere()
{
    ::close(m_input);
    Wait(m_pid);
}

} // namespace zdtest
