// lock_probe try|hold PATH: opens PATH as the player does (exclusively) and
// says "opened", or the refusal's text. With hold it keeps the file until its
// standard input ends. Exit status 0 when it opened the file, 3 when refused.

#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    try {
        zd::FileStream file(argv[2]);
        std::puts("opened");
        std::fflush(stdout);
        if (std::strcmp(argv[1], "hold") == 0) {
            char c;
            while (::read(0, &c, 1) > 0) {
            }
        }
        return 0;
    } catch (const zd::EFOpenError &e) {
        std::puts(e.what());
        return 3;
    }
}
