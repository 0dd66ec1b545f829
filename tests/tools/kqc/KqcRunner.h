#pragma once
// Runs the kqc binary built beside the tests and captures what it says.

#include "tests/support/KqcFixtures.h"
#include "tests/support/ScratchFolder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zdtest {

struct Outcome {
    int status = -1; // exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;
};

Outcome RunKqc(const std::vector<std::string> &args);
// Any program by path (for djpeg); stdout and stderr captured the same way.
Outcome RunProgram(const std::string &program, const std::vector<std::string> &args);

// Starts kqc without waiting; stdout and stderr go to /dev/null. Returns its pid.
int StartKqc(const std::vector<std::string> &args);
// Waits for a process started by StartKqc; the exit status, or -signal.
int WaitFor(int pid);

// A container's rate and every frame's stored bytes, as the reader gives them.
struct StoredClip {
    std::uint16_t rate = 0;
    std::vector<zdtest::Bytes> frames;
};
StoredClip ReadStoredClip(const std::string &path);

zdtest::Bytes ReadFile(const std::string &path);
void WriteFile(const std::string &path, const zdtest::Bytes &bytes);
bool Exists(const std::string &path);
std::size_t LineCount(const std::string &text);

} // namespace zdtest
