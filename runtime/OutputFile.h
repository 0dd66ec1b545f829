#pragma once
// The one way this project replaces a file: the bytes go to a temporary file
// in the same folder, and commit() renames it into place. A failure, an
// exception or (with CleanUpOnSignals) Ctrl-C before commit() leaves no
// temporary behind, and an older file of that name stays as it was.
//
// Rules for what is already there
// - A symbolic link at the path is replaced by the new file, unless
//   followLink is set: then the file it points to is replaced and the link
//   stays a link.
// - A folder at the path is refused (EFCreateError, EISDIR).
// - A new file gets mode 0666 less the umask, as if created under its own
//   name. With keepAttributes, a file that is replaced passes on its
//   permission bits and, where the writer may, its owner.
// - commit(durable) flushes the file to disk before the rename and the folder
//   after it, so that a crash cannot leave an empty file under the name.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zd {

class OutputFile {
public:
    struct Options {
        bool followLink = false;
        bool keepAttributes = false;
    };

    // Throws zd::EFCreateError "Cannot create file "<path>". <system text>".
    explicit OutputFile(const std::string &path) : OutputFile(path, Options{}) {}
    OutputFile(const std::string &path, Options options);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Both throw zd::EWriteError "Unable to write to <path>. <system text>".
    void write(const void *data, std::size_t size);
    void writeAt(std::uint64_t offset, const void *data, std::size_t size);
    std::uint64_t size() const { return m_size; }

    // The file the rename replaces: the path, or the target of a followed link.
    const std::string &target() const { return m_path; }

    // Renames the temporary file to the final name; durable first flushes it
    // to disk. Without replace, a file that has meanwhile appeared under the
    // name is kept and the commit fails with EFCreateError "... File exists".
    void commit(bool durable = true, bool replace = true);

    // From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary
    // file being written before the process dies. For single-threaded tools
    // that write their outputs one after the other.
    static void CleanUpOnSignals();

private:
    [[noreturn]] void fail(int err);
    void discard();

    std::string m_path;
    std::string m_tempPath;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

} // namespace zd
