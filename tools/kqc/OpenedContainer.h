#pragma once
// Holds the reader's one open container for the life of a command and, when the
// reader refuses a file, finds out why in terms a user can act on.

#include <cstdint>
#include <string>

namespace kqc {

class OpenedContainer {
public:
    // Opens path through vread::OpenContainer. A refusal throws RefusedInput
    // "<path>: <reason>" (or the system's "Cannot open file ..." text).
    explicit OpenedContainer(const std::string &path);
    ~OpenedContainer();
    OpenedContainer(const OpenedContainer &) = delete;
    OpenedContainer &operator=(const OpenedContainer &) = delete;

    const std::string &path() const { return m_path; }
    std::int64_t fileSize() const { return m_fileSize; }

    // The number of frames the player plays: the low 16 bits of the count.
    std::uint16_t playableFrames() const;

private:
    std::string m_path;
    std::int64_t m_fileSize = 0;
};

// Why OpenContainer gave result (-1 or -2) for path; the reader must be closed.
std::string ExplainRefusal(const std::string &path, std::int32_t result);

} // namespace kqc
