#include "SealCommands.h"

#include <cstdio>

int sealCommand(const std::vector<std::string> &)
{
    std::fputs("kqc: seal is not available in this build\n", stderr);
    return 2;
}

int unsealCommand(const std::vector<std::string> &)
{
    std::fputs("kqc: unseal is not available in this build\n", stderr);
    return 2;
}
