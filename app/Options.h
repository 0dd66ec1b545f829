#pragma once
// The player's command line, in the manner of ffplay and mpv:
//
//   zoduduzo [OPTIONS] [FILE]
//
// The first argument that is not an option is the file; later ones are
// ignored, as they always were. "--" ends the options, so a file whose name
// starts with "-" can still be named. Parsed before the application object
// exists, so --help and --version need no display.

#include "container/TimeSpec.h"

#include <optional>
#include <string>
#include <vector>

namespace zd::app {

struct Options {
    bool help = false;
    bool version = false;
    bool fullScreen = false;
    bool autoExit = false;
    bool stats = false;
    std::optional<zd::container::TimeSpec> start; // --start TIME: where playback begins
    std::optional<zd::container::TimeSpec> end;   // --end TIME: where it ends (exclusive)
    std::string file;   // empty: none named; the argument's bytes, untouched
    std::string error;  // an option the player does not know, or --autoexit without a file, in words
};

// args[0] is the program itself.
Options ParseOptions(const std::vector<std::string> &args);

// The --help text.
std::string UsageText();

} // namespace zd::app
