/*
 * Turns a command's words into options and positionals, checks the numbers among them and throws
 * UsageError for whatever does not fit. ParseArgs goes over the words twice, first for help and
 * then for the rest, and files each option under its spelling, so a command that accepts -f and
 * --force has to ask for both. ParseNumber is for the texts a command then picks out of the
 * result. The last two functions word counts and rates for messages.
 */
#include "CommandLine.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace kqc {

std::optional<std::string> ParsedArgs::value(const std::string &name) const
{
    const auto it = values.find(name);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

ParsedArgs ParseArgs(const std::vector<std::string> &args, std::initializer_list<OptionSpec> options,
                     std::size_t minPositionals, std::size_t maxPositionals, const char *positionalNames)
{
    ParsedArgs parsed;
    // Help wins over every other complaint, so "kqc pack --help" works even
    // before the user knows which arguments pack wants.
    for (const std::string &arg : args) {
        // The scan stops here, so "-- --help" names a file called --help instead of asking for
        // help.
        if (arg == "--")
            break;
        if (arg == "-h" || arg == "--help") {
            parsed.help = true;
            return parsed;
        }
    }

    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A lone "-" is a name, and after "--" every word is one, so files
        // whose names start with a dash stay reachable.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // For "--fps=25" eq is 5 and the name is "--fps". Without '=' eq is npos and substr takes
        // the whole word. The first '=' is the one that splits, so a value may hold others.
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const OptionSpec *spec = nullptr;
        for (const OptionSpec &o : options)
            if (name == o.name)
                spec = &o;
        if (!spec)
            throw UsageError("unknown option '" + name + "'");
        if (parsed.values.count(name) || parsed.flags.count(name))
            throw UsageError("option '" + name + "' given twice");
        if (!spec->takesValue) {
            if (eq != std::string::npos)
                throw UsageError("option '" + name + "' takes no value");
            parsed.flags[name] = true;
            continue;
        }
        if (eq != std::string::npos) {
            parsed.values[name] = arg.substr(eq + 1);
        } else {
            if (i + 1 >= args.size())
                throw UsageError("option '" + name + "' needs a value");
            // The next word is taken as it stands, even when it starts with a dash, and the
            // increment keeps the loop from reading it again as an option.
            parsed.values[name] = args[++i];
        }
    }

    const std::size_t n = parsed.positionals.size();
    if (n < minPositionals)
        throw UsageError(std::string("missing arguments: expects ") + positionalNames);
    if (n > maxPositionals)
        throw UsageError("unexpected argument '" + parsed.positionals[maxPositionals] + "': expects " +
                         positionalNames);
    return parsed;
}

std::uint64_t ParseNumber(const std::string &text, std::uint64_t min, std::uint64_t max, const std::string &what)
{
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    // Starting from false refuses an empty text. The digit test has to come before strtoull, which
    // would skip leading spaces and accept a sign, turning "-1" into a huge number.
    bool digitsOnly = !text.empty();
    for (const char c : text)
        digitsOnly = digitsOnly && std::isdigit(static_cast<unsigned char>(c));
    if (!digitsOnly)
        throw UsageError(what + " must be a whole number from " + range + ", not '" + text + "'");
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    // On overflow strtoull returns the largest value, which could pass as in range if max were
    // that value too, so errno is tested as well.
    if (errno == ERANGE || v < min || v > max)
        throw UsageError(what + " must be from " + range + ", not " + text);
    return v;
}

std::string Counted(std::uint64_t n, const std::string &noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string FramesPerSecond(unsigned rate)
{
    return std::to_string(rate) + (rate == 1 ? " frame/s" : " frames/s");
}

} // namespace kqc
