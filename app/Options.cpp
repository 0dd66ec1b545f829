/*
 * Turns the program's arguments into an Options value in one left-to-right pass, and holds the
 * help text. Problems are reported through the error field rather than thrown: the first one found
 * is kept and parsing carries on, so later arguments are still read. The caller must look at error
 * before anything else, as main does, which makes an unknown option win over --help. Checks that
 * depend on several arguments run after the loop, once all of them have been seen.
 */
#include "app/Options.h"

#include "ui/desktop/FileAddress.h"

#include <cstdlib>

namespace zd::app {

Options ParseOptions(const std::vector<std::string> &args)
{
    Options o;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        // A lone "-" counts as a file, and after "--" so does anything that starts with "-", even
        // a second "--". Empty arguments are dropped in either case.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            if (a.empty())
                continue;
            zd::desktop::LocalFile named = zd::desktop::LocalPathOf(a);
            // A refused address adds nothing to files, so the files that follow it move up one
            // place.
            if (!named.error.empty()) {
                if (o.error.empty())
                    o.error = named.error;
                continue;
            }
            o.files.push_back(std::move(named.path));
            continue;
        }
        if (a == "--")
            optionsEnded = true;
        else if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else if (a == "--fullscreen" || a == "--fs")
            o.fullScreen = true;
        else if (a == "--autoexit")
            o.autoExit = true;
        else if (a == "--stats")
            o.stats = true;
        else if (a == "--start" || a == "--end" || a.rfind("--start=", 0) == 0 || a.rfind("--end=", 0) == 0) {
            const bool isStart = a.rfind("--start", 0) == 0;
            const std::string name = isStart ? "--start" : "--end";
            const std::size_t equals = a.find('=');
            std::string value;
            // "--start=12.5" gives "12.5" from after the sign. "--start 12.5" takes the next
            // argument, and ++i keeps the loop from reading it again as a file; whatever stands
            // there is taken, even another option.
            if (equals != std::string::npos)
                value = a.substr(equals + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            const std::optional<zd::container::TimeSpec> time = zd::container::ParseTimeSpec(value);
            if (!time) {
                if (o.error.empty())
                    o.error = name + " needs a TIME: " + zd::container::kTimeSpecForms;
            } else {
                (isStart ? o.start : o.end) = time;
            }
        }
        else if (a == "--speed" || a.rfind("--speed=", 0) == 0) {
            std::string value;
            // "--speed" has 7 characters, so a longer argument here must be "--speed=" and its
            // value starts at index 8.
            if (a.size() > 7)
                value = a.substr(8);
            else if (i + 1 < args.size())
                value = args[++i];
            // The whole text must be the number: "2x" or "fast" are refused.
            char *rest = nullptr;
            const double factor = value.empty() ? 0 : std::strtod(value.c_str(), &rest);
            // The empty test must come first, since rest is still null then. The negated range
            // also refuses NaN, for which both comparisons are false.
            if (value.empty() || *rest != '\0' || !(factor >= 0.125 && factor <= 16)) {
                if (o.error.empty())
                    o.error = "--speed needs a factor from 0.125 to 16";
            } else {
                o.speed = factor;
            }
        }
        else if (o.error.empty())
            o.error = "unknown option '" + a + "'";
    }
    if (!o.files.empty())
        o.file = o.files.front();
    // Unattended play with nothing to play would only wait for the window to
    // be closed by hand.
    if (o.error.empty() && o.autoExit && o.file.empty() && !o.help && !o.version)
        o.error = "--autoexit needs a FILE";
    return o;
}

// Nothing ties this text to ParseOptions, so a new option or a changed speed range has to be
// edited in both.
std::string UsageText()
{
    return "Usage: zoduduzo [OPTIONS] [FILE...]\n"
           "Plays a .kqc video container. The first FILE named here plays at once;\n"
           "a FILE is a path or a file:// address.\n"
           "\n"
           "Options:\n"
           "  -h, --help        show this help and exit\n"
           "      --version     show the version and exit\n"
           "      --fullscreen  start in full screen\n"
           "      --autoexit    exit when playback reaches the end instead of rewinding;\n"
           "                    a FILE that cannot be opened is reported on stderr (status 1)\n"
           "      --stats       print playback figures as one JSON object on stdout at exit\n"
           "      --start TIME  begin at TIME; --end TIME: end before TIME (as the clip's end)\n"
           "                    TIME: seconds (12.5), m:ss[.ff], h:mm:ss[.ff] or a frame #N\n"
           "      --speed X     play at X times the file's rate (0.125 to 16)\n"
           "  --                end of options: the next argument is the FILE\n"
           "\n"
           "Keys: Space play/pause, . and , step a frame while paused, Left/Right 5 s,\n"
           "Home/End start/end, [ and ] speed, F full screen, Esc leave it, I statistics,\n"
           "F1 the list of keys.\n";
}

} // namespace zd::app
