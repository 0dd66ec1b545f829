#pragma once
// The player's command line, in the manner of ffplay and mpv:
//
//   zoduduzo [OPTIONS] [FILE...]
//
// The arguments that are not options are files, named by path or by address
// (file:///...), as a desktop hands them over. Several play one after another
// as one list. "--" ends the options, so a file whose name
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
    std::optional<double> speed;                  // --speed X: the rate as a factor of the file's
    std::string file;   // the first of files; empty: none named
    // Every file named, in order: a path as its argument's bytes, untouched;
    // an address as the path it names.
    std::vector<std::string> files;
    // An option the player does not know, --autoexit without a file, or an
    // address that names no local file, in words.
    std::string error;
};

// args[0] is the program itself.
Options ParseOptions(const std::vector<std::string> &args);

// The --help text.
std::string UsageText();

} // namespace zd::app
