#pragma once
// The small argument parser every kqc command shares, and the three ways a
// command ends badly. A usage error and a refused input file both end with exit
// status 2; any other zd::Exception that leaves a command is a failure (1).

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kqc {

// The command line itself is wrong. main prints it as one line with a pointer
// to the command's --help.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file the reader will not take (missing, not a container, ...). The message
// names the file and the reason.
class RefusedInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    const char *name;   // with its dashes: "--fps"
    bool takesValue;
};

struct ParsedArgs {
    bool help = false;
    std::vector<std::string> positionals;
    std::map<std::string, std::string> values; // options that take a value
    std::map<std::string, bool> flags;         // options that do not

    bool flag(const std::string &name) const { return flags.count(name) != 0; }
    std::optional<std::string> value(const std::string &name) const;
};

// Parses args (the words after the command name). "--name value" and
// "--name=value" are both accepted; "--" ends the options; "-h"/"--help" anywhere
// before "--" asks for help, and then nothing else is checked. The number of
// positionals must lie in [minPositionals, maxPositionals]; positionalNames
// ("FILE N OUT") words the complaint when it does not.
ParsedArgs ParseArgs(const std::vector<std::string> &args, std::initializer_list<OptionSpec> options,
                     std::size_t minPositionals, std::size_t maxPositionals, const char *positionalNames);

// A whole decimal number in [min, max]; anything else is a UsageError that
// names what (e.g. "--fps" or "frame number N").
std::uint64_t ParseNumber(const std::string &text, std::uint64_t min, std::uint64_t max, const std::string &what);

// "1 frame", "2 frames": a count with its noun in the right number (nouns that
// take a plain "s").
std::string Counted(std::uint64_t n, const std::string &noun);
// "1 frame/s", "25 frames/s".
std::string FramesPerSecond(unsigned rate);

} // namespace kqc
