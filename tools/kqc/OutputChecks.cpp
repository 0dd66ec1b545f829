/*
 * Guards an output path before anything is written, by throwing RefusedInput on what stat and
 * lstat report; no file is opened or changed.
 */
#include "OutputChecks.h"

#include "CommandLine.h"

#include <sys/stat.h>

namespace kqc {

void RefuseOutputAmongInputs(const std::string &outPath, const std::vector<std::string> &inputs,
                             const char *command)
{
    struct stat out {};
    if (::stat(outPath.c_str(), &out) != 0)
        return;
    for (const std::string &path : inputs) {
        struct stat in {};
        if (::stat(path.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            throw RefusedInput(outPath + " is both OUT and an input (" + path + "); " + command +
                               " never writes over its own input");
    }
}

void RefuseExistingOutput(const std::string &outPath, bool force)
{
    struct stat st {};
    // Unlike stat, lstat looks at a link itself, so a symbolic link whose target is gone still
    // counts as existing.
    if (!force && ::lstat(outPath.c_str(), &st) == 0)
        throw RefusedInput(outPath + " exists; give --force (-f) to replace it");
}

} // namespace kqc
