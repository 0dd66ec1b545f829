#pragma once
// Checks the commands that write a new container make before they touch OUT.

#include <string>
#include <vector>

namespace kqc {

// Throws RefusedInput when OUT names one of the inputs: the same file, also
// under another spelling of its path or through a link (by device and inode).
// command words the message ("cut never writes over its own input").
void RefuseOutputAmongInputs(const std::string &outPath, const std::vector<std::string> &inputs,
                             const char *command);

// Throws RefusedInput when OUT exists and force is not set, so that an
// existing file goes only when the user asked for it.
void RefuseExistingOutput(const std::string &outPath, bool force);

} // namespace kqc
