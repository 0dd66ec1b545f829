/*
 * Starts child processes with posix_spawn and turns what they leave behind, an exit status and
 * captured output, into plain values for the tests. RunKqc goes through RunProgram, which waits
 * for the child and then loads its two output files with ReadFile. StartKqc and WaitFor split that
 * path in two, so a test can act while the child is still running; each pid it gets must be waited
 * for once.
 */
#include "KqcRunner.h"

#include "container/Reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zdtest {

Outcome RunProgram(const std::string &program, const std::vector<std::string> &args)
{
    // Output goes to files rather than pipes, so a chatty child can never
    // block on a full pipe while we wait for it.
    ScratchFolder capture;
    const std::string outPath = capture / "out";
    const std::string errPath = capture / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // posix_spawn wants mutable char pointers ending in a null. They point into program and args,
    // which outlive the call, so nothing is copied.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // Destroyed before rc is looked at, so the throwing path releases the actions too.
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    Outcome run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after the wait, when the child has written everything, and before capture goes out
    // of scope with the folder.
    const zdtest::Bytes out = ReadFile(outPath);
    const zdtest::Bytes err = ReadFile(errPath);
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    return run;
}

int StartKqc(const std::vector<std::string> &args)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(KQC_BINARY));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, KQC_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start kqc");
    return pid;
}

int WaitFor(int pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A normal exit gives 0 to 255 and death by a signal its negated number, so SIGKILL gives -9.
    // The fallback -1000 lies outside both ranges.
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
}

Outcome RunKqc(const std::vector<std::string> &args)
{
    return RunProgram(KQC_BINARY, args);
}

zdtest::Bytes ReadFile(const std::string &path)
{
    // A file that cannot be opened yields empty bytes, not an error; call Exists first where the
    // difference matters.
    std::ifstream in(path, std::ios::binary);
    return zdtest::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const zdtest::Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string &path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

std::size_t LineCount(const std::string &text)
{
    // Counts newline characters, so "a\nb" gives 1: a last line without its newline is not
    // counted.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

StoredClip ReadStoredClip(const std::string &path)
{
    StoredClip clip;
    zd::container::Reader reader;
    const zd::container::OpenResult opened = reader.open(path, zd::container::Reader::Lock::Shared);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value. A failed open is recorded and the code carries on.
    EXPECT_TRUE(opened.opened()) << opened.reason;
    clip.rate = reader.frameRate();
    clip.frames.resize(reader.frameCount());
    for (std::uint32_t i = 0; i < clip.frames.size(); ++i)
        reader.readFrameData(i, clip.frames[i]);
    return clip;
}

} // namespace zdtest
