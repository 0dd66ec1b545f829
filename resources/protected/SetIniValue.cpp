// set_ini_value INI SECTION KEY VALUE_FILE
//
// Sets one key of an INI file to the first line of VALUE_FILE, through the
// program's own INI writer, so that config.ini gets the build's value by the
// same rules the program reads and writes it by and keeps every other line
// (the language the user chose, say) through a rebuild.

#include "runtime/ShortString.h"
#include "settings/IniFile.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fputs("usage: set_ini_value INI SECTION KEY VALUE_FILE\n", stderr);
        return 2;
    }
    std::ifstream in(argv[4], std::ios::binary);
    std::string value;
    if (!in || !std::getline(in, value)) {
        std::fprintf(stderr, "set_ini_value: cannot read %s\n", argv[4]);
        return 1;
    }
    // The line as text: blanks and a CR LF's CR around it are not part of it.
    const char *const blanks = " \t\r\v\f";
    const std::size_t first = value.find_first_not_of(blanks);
    value = first == std::string::npos ? std::string() : value.substr(first, value.find_last_not_of(blanks) + 1 - first);
    const zd::IniFile ini(argv[1]);
    if (!ini.writeString(zd::Utf8ToUtf16(argv[2]), zd::Utf8ToUtf16(argv[3]), zd::Utf8ToUtf16(value))) {
        std::fprintf(stderr, "set_ini_value: Unable to write to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
