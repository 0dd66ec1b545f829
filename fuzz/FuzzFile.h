#pragma once
// The parsers under test read files by path, so each input is written to one
// scratch file per process (in /dev/shm when it exists, to keep runs fast).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace zdfuzz {

inline const std::string &ScratchPath(const char *name)
{
    static const std::string path = [name] {
        const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/zd_fuzz_" + name + "_" + std::to_string(getpid());
    }();
    return path;
}

inline void WriteFile(const std::string &path, const std::uint8_t *data, std::size_t size)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        __builtin_trap();
    if (size != 0 && std::fwrite(data, 1, size, f) != size)
        __builtin_trap();
    std::fclose(f);
}

} // namespace zdfuzz
