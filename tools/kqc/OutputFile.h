#pragma once
// A file that appears under its name only once it is complete: the bytes go to
// a temporary file in the same folder, and commit() renames it into place. A
// failure, an exception or Ctrl-C before commit() leaves no file behind, and an
// older file of that name stays as it was.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kqc {

class OutputFile {
public:
    // Throws zd::EFCreateError "Cannot create file "<path>". <system text>".
    explicit OutputFile(const std::string &path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Both throw zd::EWriteError "Unable to write to <path>. <system text>".
    void write(const void *data, std::size_t size);
    void writeAt(std::uint64_t offset, const void *data, std::size_t size);
    std::uint64_t size() const { return m_size; }

    // Renames the temporary file to the final name; durable first flushes it
    // to disk, so that a crash right after cannot leave an empty file there.
    // Without replace, a file that has meanwhile appeared under the name is
    // kept and the commit fails with EFCreateError "... File exists".
    void commit(bool durable = true, bool replace = true);

private:
    [[noreturn]] void fail(int err);
    void discard();

    std::string m_path;
    std::string m_tempPath;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

} // namespace kqc
