// cut and join: lossless edits that copy frames' stored bytes into a new
// container through the library's editing code, the same code the player
// saves a marked piece with.

#include "Commands.h"
#include "CommandLine.h"
#include "OpenedContainer.h"
#include "OutputChecks.h"
#include "Progress.h"

#include "container/ContainerWriter.h"
#include "container/Editing.h"
#include "container/Limits.h"
#include "container/Reader.h"
#include "container/TimeSpec.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kqc {

namespace {

constexpr const char *kCutHelp = R"(Usage: kqc cut IN OUT [--from TIME] [--to TIME] [--force]

Writes the frames of the container IN from --from up to --to to the new
container OUT, at IN's frame rate. The frames are copied as they are stored,
never decoded or encoded again, so every picture stays exactly as it was.

TIME is seconds (12.5), minutes and seconds (m:ss or m:ss.ff, such as
1:05.5), hours, minutes and seconds (h:mm:ss or h:mm:ss.ff), or a frame
number (#N, counting from 0). Frame n is shown at n/R seconds at R frames
per second: --from keeps the first frame shown at or after its time, --to
ends before the first frame shown at or after its time. So at 4 frames/s,
--from 1 --to 2 keeps frames 4 to 7.

Options:
  --from TIME    where the piece starts (default: the first frame)
  --to TIME      where it ends, that frame not included (default: the end)
  -f, --force    replace OUT when it exists

A range that holds no frame is an error. OUT is never IN, even with --force.
OUT is written to a temporary file beside it and renamed into place when
complete, so a failed or interrupted cut leaves no OUT.
)";

// The frame limit is typed out in this text, while joinCommand checks kMaxPlayableFrames, so the
// two have to be changed together.
constexpr const char *kJoinHelp = R"(Usage: kqc join OUT IN... [--fps R] [--force]

Writes the frames of the containers IN, one after the other in the order
given, to the new container OUT. The frames are copied as they are stored,
never decoded or encoded again.

Every IN must have the same frame rate, which OUT then has; with --fps the
rates may differ and OUT plays at R (each clip's frames then play faster or
slower than in their own file).

Options:
  --fps R        OUT's frame rate, 1 to 255 frames per second
  -f, --force    replace OUT when it exists

OUT is never one of the inputs, even with --force (nor the same file under
another name or through a link). A container holds at most 178956970 frames.
OUT is written to a temporary file beside it and renamed into place when
complete, so a failed or interrupted join leaves no OUT.
)";

// A frame number from --from or --to.
std::uint64_t frameAt(const std::optional<std::string> &text, const char *option, unsigned rate,
                      std::uint64_t fallback, const std::string &path)
{
    // An option that was not given yields the caller's fallback: 0 for --from, the frame count for
    // --to.
    if (!text)
        return fallback;
    const std::optional<zd::container::TimeSpec> time = zd::container::ParseTimeSpec(*text);
    if (!time)
        throw UsageError(std::string(option) + " must be " + zd::container::kTimeSpecForms + ", not '" + *text + "'");
    // Seconds need a rate to become a frame number, but #N does not, so a clip whose rate is 0 can
    // still be cut by frame numbers.
    if (!time->isFrame && rate == 0)
        throw RefusedInput(path + ": its frame rate is 0, so times in seconds name no frame; give " + option +
                           " as a frame number (#N)");
    // Both ends go through this one conversion and the --to frame is left out, so a piece cut --to
    // T and another cut --from T meet without sharing or losing a frame.
    return time->firstFrameFrom(rate);
}

std::string duration(std::uint64_t frames, unsigned rate)
{
    // Guards the division below; messages then simply lack the length. Otherwise the text brings
    // its own comma, so callers append it directly: 50 frames at 25 give ", 2.00 s".
    if (rate == 0)
        return "";
    char text[48];
    std::snprintf(text, sizeof text, ", %.2f s", static_cast<double>(frames) / rate);
    return text;
}

} // namespace

// Reads the rate and frame count from IN, turns the two times into the half-open range [first,
// end), and hands that range to CutClip once the range and OUT have passed their checks. An empty
// range returns 1 here; other problems leave as exceptions.
int cutCommand(const Args &args)
{
    const ParsedArgs parsed = ParseArgs(
        args, {{"--from", true}, {"--to", true}, {"--force", false}, {"-f", false}}, 2, 2, "IN OUT");
    if (parsed.help) {
        std::fputs(kCutHelp, stdout);
        return 0;
    }
    const std::string &inPath = parsed.positionals[0];
    const std::string &outPath = parsed.positionals[1];
    const bool force = parsed.flag("--force") || parsed.flag("-f");
    unsigned rate = 0;
    std::uint64_t total = 0;
    {
        // The rate and the count outlive this block; the opened container does not, and is
        // destroyed before CutClip gets the path to work on.
        const OpenedContainer in(inPath);
        rate = in.header().frameRate();
        total = in.playableFrames();
    }
    const std::uint64_t first = frameAt(parsed.value("--from"), "--from", rate, 0, inPath);
    // A --to beyond the clip is pulled back to its end: in a clip of 100 frames, #500 becomes 100.
    // --from is not clamped, so one beyond the end fails the next test. After that test first <
    // end <= total holds, which the narrowing casts below rely on.
    const std::uint64_t end = std::min(total, frameAt(parsed.value("--to"), "--to", rate, total, inPath));
    if (first >= end) {
        // An empty clip has no last frame to name, and total - 1 would wrap round to a huge
        // number, so the range is left out of the message.
        const std::string frames =
            total > 0 ? ", 0 to " + std::to_string(total - 1) + duration(total, rate) : std::string();
        std::fprintf(stderr, "kqc: %s: the range holds no frame (the clip has %s%s)\n", inPath.c_str(),
                     Counted(total, "frame").c_str(), frames.c_str());
        return 1;
    }
    // Takes no force argument, unlike the check after it, so --force cannot lift this refusal.
    RefuseOutputAmongInputs(outPath, {inPath}, "cut");
    RefuseExistingOutput(outPath, force);

    Progress bar(end - first);
    zd::container::EditProgress progress;
    progress.report = [&](std::uint64_t done, std::uint64_t) { bar.update(done); };
    try {
        zd::container::CutClip(inPath, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end), outPath,
                               progress, force);
    } catch (const zd::container::EEditCancelled &) {
        // A cancelled edit passes on with its type intact. The handler after this one replaces
        // what it catches with a plain zd::Exception that names IN, so this one must stay first.
        throw;
    } catch (const zd::Exception &e) {
        throw zd::Exception(inPath + ": " + e.what());
    }
    bar.clear();
    // The last frame is printed as end - 1 because end itself is not copied: --from 1 --to 2 at 4
    // frames/s reports 4 frames, 4 to 7, and 1.00 s.
    std::printf("%s: %s (frames %llu to %llu of %s)%s at %s\n", outPath.c_str(),
                Counted(end - first, "frame").c_str(), static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(end - 1), inPath.c_str(), duration(end - first, rate).c_str(),
                FramesPerSecond(rate).c_str());
    return 0;
}

// Goes over the inputs twice: the first pass settles the rate and the total, the second copies. A
// mismatch in rates or too many frames is thus found before the writer exists.
int joinCommand(const Args &args)
{
    // OUT comes first so that the list of inputs can be open-ended. The minimum of 2 means at
    // least one input, so the first pass always runs and sets firstRate.
    const ParsedArgs parsed =
        ParseArgs(args, {{"--fps", true}, {"--force", false}, {"-f", false}}, 2, SIZE_MAX, "OUT IN...");
    if (parsed.help) {
        std::fputs(kJoinHelp, stdout);
        return 0;
    }
    const std::string &outPath = parsed.positionals[0];
    const std::vector<std::string> inputs(parsed.positionals.begin() + 1, parsed.positionals.end());
    const bool force = parsed.flag("--force") || parsed.flag("-f");
    // Left unset, it means that the inputs must agree on a rate; set, it switches that comparison
    // off. ParseNumber's upper bound of 255 makes the later cast to std::uint8_t lossless.
    std::optional<unsigned> rate;
    if (const auto fps = parsed.value("--fps"))
        rate = static_cast<unsigned>(ParseNumber(*fps, 1, 255, "--fps"));
    RefuseOutputAmongInputs(outPath, inputs, "join");

    // Every input is looked at before OUT is touched; they are opened again
    // one at a time for the copy, so a long list never holds many files open.
    std::uint64_t total = 0;
    std::string firstRated;
    unsigned firstRate = 0;
    for (const std::string &path : inputs) {
        const OpenedContainer in(path);
        const unsigned inRate = in.header().frameRate();
        // An empty firstRated marks that no input has been seen yet. Comparing each later rate
        // with the first is enough to prove them all equal.
        if (firstRated.empty()) {
            firstRated = path;
            firstRate = inRate;
        } else if (!rate && inRate != firstRate) {
            throw UsageError("the inputs differ in frame rate (" + firstRated + ": " + FramesPerSecond(firstRate) +
                             ", " + path + ": " + FramesPerSecond(inRate) + "); give --fps R to join them at one rate");
        }
        total += in.playableFrames();
    }
    if (total > zd::container::kMaxPlayableFrames)
        throw RefusedInput("too many frames: the inputs hold " + std::to_string(total) +
                           ", but a container holds at most " + std::to_string(zd::container::kMaxPlayableFrames));
    // Without --fps the loop above has shown that each input runs at firstRate, so it stands for
    // them all.
    const unsigned outRate = rate.value_or(firstRate);
    // Asked before the copy, so that an OUT in the way is reported at once and not after all the
    // frames have been copied.
    RefuseExistingOutput(outPath, force);

    Progress bar(total);
    zd::container::EditProgress progress;
    // One progress object serves the copies of all the inputs, so its total is the sum over them
    // and not the count of a single file.
    progress.total = total;
    progress.report = [&](std::uint64_t done, std::uint64_t) { bar.update(done); };
    zd::container::ContainerWriter writer(outPath, static_cast<std::uint8_t>(outRate));
    for (const std::string &path : inputs) {
        zd::container::Reader source;
        const zd::container::OpenResult opened = source.open(path, zd::container::Reader::Lock::Shared);
        // open reports a refusal through its result, so it is turned into an exception here, which
        // ends the command with status 2 like a refusal in the first pass.
        if (!opened.opened())
            throw RefusedInput(opened.reason);
        try {
            zd::container::CopyFrames(source, 0, source.frameCount(), writer, progress);
        } catch (const zd::container::EEditCancelled &) {
            throw;
        } catch (const zd::Exception &e) {
            // Puts the input's path in front, since with several inputs the bare message would not
            // tell which one failed.
            throw zd::Exception(path + ": " + e.what());
        }
    }
    // Reached after the last input has been copied. An exception in the loop skips it, and OUT is
    // not put in place.
    writer.finish(force);
    bar.clear();
    std::printf("%s: %s from %s%s at %s\n", outPath.c_str(), Counted(total, "frame").c_str(),
                Counted(inputs.size(), "file").c_str(), duration(total, outRate).c_str(),
                FramesPerSecond(outRate).c_str());
    return 0;
}

} // namespace kqc
