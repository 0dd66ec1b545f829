// kqc: inspects, checks, unpacks and builds .kqc containers through the same
// reader code the player uses, so what it reports is what the player sees.

#include "Commands.h"
#include "CommandLine.h"

#include "runtime/Exceptions.h"
#include "runtime/OutputFile.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// Picks a command by the first word of the command line, runs it with the remaining words and
// turns its outcome into the process exit status. One table drives both the lookup and the help
// listing, so a new command needs just a row there. Commands report trouble by returning a status
// or by throwing, and main maps the exceptions it catches to a message on stderr and status 1 or
// 2.
struct Command {
    const char *name;
    const char *summary;
    int (*run)(const kqc::Args &);
};

// The help lists the rows in this order. Names must be unique, since the lookup does not stop at
// the first match, and should stay within the 10 columns the listing gives them.
constexpr Command kCommands[] = {
    {"info", "show a container's header, duration and first frame's picture", kqc::infoCommand},
    {"extract", "write one frame as JPEG, or decoded as PNG, PPM or PGM", kqc::extractCommand},
    {"verify", "decode every playable frame and report the ones that fail", kqc::verifyCommand},
    {"pack", "build a container from JPEG files or an MJPEG stream", kqc::packCommand},
    {"unpack", "write each frame's JPEG bytes to a folder or a stream", kqc::unpackCommand},
    {"cut", "copy a piece of a container, frame-exact and lossless", kqc::cutCommand},
    {"join", "copy containers one after another into one, losslessly", kqc::joinCommand},
    {"repair", "rebuild the index of a recording from its frames", kqc::repairCommand},
    {"demo", "make a test-pattern clip", kqc::demoCommand},
    {"bench", "measure how fast a container's frames decode", kqc::benchCommand},
    {"thumbnail", "write a small PNG picture of a clip", kqc::thumbnailCommand},
    {"seal", "encrypt a resource for the player", kqc::sealCommand},
    {"unseal", "decrypt a sealed resource", kqc::unsealCommand},
};

void printHelp()
{
    // puts adds a newline of its own, so the last line of the text goes without one.
    std::puts("Usage: kqc COMMAND [ARGUMENTS]\n"
              "\n"
              "Inspects, checks, unpacks, builds, cuts, joins and repairs .kqc video\n"
              "containers.\n"
              "\n"
              "Commands:");
    for (const Command &c : kCommands)
        std::printf("  %-10s %s\n", c.name, c.summary);
    std::puts("\n"
              "Run 'kqc COMMAND --help' for the arguments of a command.\n"
              "Exit status: 0 done, 1 failed, 2 usage error or a file kqc cannot take.");
}

} // namespace

int main(int argc, char **argv)
{
    // An interrupted pack or unpack must not leave a stray temporary file.
    zd::OutputFile::CleanUpOnSignals();
    if (argc < 2) {
        std::fputs("kqc: missing command (try 'kqc --help')\n", stderr);
        return 2;
    }
    const std::string word = argv[1];
    // These words are handled before the table is searched, so a row named "help" would never be
    // reached.
    if (word == "--help" || word == "-h" || word == "help") {
        printHelp();
        return 0;
    }
    if (word == "--version") {
        std::printf("kqc %s\n", KQC_VERSION);
        return 0;
    }

    const Command *command = nullptr;
    for (const Command &c : kCommands)
        if (word == c.name)
            command = &c;
    if (!command) {
        std::fprintf(stderr, "kqc: unknown command '%s' (try 'kqc --help')\n", word.c_str());
        return 2;
    }

    // argc is at least 2 here, so the range is valid; for "kqc info" it is empty and the command
    // gets no words.
    const kqc::Args args(argv + 2, argv + argc);
    // The specific handlers must stay above the one for zd::Exception, or a usage error or refused
    // input that derives from it would end with status 1 instead of 2.
    try {
        return command->run(args);
    } catch (const kqc::UsageError &e) {
        std::fprintf(stderr, "kqc %s: %s (try 'kqc %s --help')\n", command->name, e.what(), command->name);
        return 2;
    } catch (const kqc::RefusedInput &e) {
        std::fprintf(stderr, "kqc: %s\n", e.what());
        return 2;
    } catch (const zd::Exception &e) {
        std::fprintf(stderr, "kqc: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc &) {
        // A fixed text written with fputs needs no string to be built when memory has just run
        // out.
        std::fputs("kqc: Out of memory\n", stderr);
        return 1;
    }
}
