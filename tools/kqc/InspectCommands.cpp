// info, verify and bench: commands that read a container without changing it.

#include "Commands.h"
#include "CommandLine.h"
#include "Progress.h"
#include "OpenedContainer.h"

#include "container/Bitmap.h"
#include "container/JpegProbe.h"
#include "container/KqcFormat.h"
#include "runtime/Exceptions.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace kqc {

namespace {

// The keys named here repeat, in the same order, those in the printf format of infoCommand's JSON
// branch, so a key added or renamed there has to change in this text too.
constexpr const char *kInfoHelp = R"(Usage: kqc info FILE [--json]

Shows the header of the container FILE as the player reads it: whether the
signature is right, the frame rate, the frame count of the header, the number
of frames the player plays and how long they play, the offset of the index and
the size of the file. It describes frame 0 (width, height, colour, chroma
subsampling, coding) and counts the bytes of the frames the player plays, in
all and on average. Notes say what the player will make of odd headers, and
when the index looks missing or damaged (then kqc repair rebuilds it).

Options:
  --json    print one JSON object with the keys signature_ok, frame_rate,
            frame_count, playable_frames, index_offset, file_size,
            duration_seconds, width, height, colour, subsampling, coding,
            precision, total_frame_bytes and average_frame_bytes (null
            where there is no answer: no frames, a rate of 0, a frame 0
            that cannot be read)
)";

constexpr const char *kVerifyHelp = R"(Usage: kqc verify FILE

Decodes every frame the player plays, in order, exactly as the player does.
Prints one line for each frame that fails (its number and the error, with
libjpeg's own words; frames in a row whose size is 0 all fail alike and share
one line), one for each frame that decodes only with libjpeg's warnings
("damaged": corrupt data, data that ends early), one for a header the player
refuses to play (a frame rate of 0), one for an index that looks missing or
damaged (the header counts no frames although data follows it, the index lies
outside the file or runs past its end, or entries point outside the frame data
or at no JPEG image: kqc repair rebuilds such an index), one for the frames
without an entry in the file, which count as failed, and a summary. Exit
status 1 when a frame fails or is damaged, the rate is 0, or the index looks
missing or damaged.
)";

constexpr const char *kBenchHelp = R"(Usage: kqc bench FILE

Decodes every frame the player plays and reports the decoding speed in frames
per second and milliseconds per frame, with the slowest frame beside the time
one frame may take at the container's rate.
)";

// Decodes one frame and returns the error text, or an empty string.
std::string decodeFrame(OpenedContainer &container, std::uint32_t index, zd::container::Bitmap &bitmap)
{
    // Turning the exception into text lets the loops of verify and bench go on to the next frame
    // after a bad one. Errors of the decoder come back with libjpeg's own detail, through
    // DescribeError.
    try {
        container.decodeFrame(index, bitmap);
        return {};
    } catch (const std::exception &e) {
        return DescribeError(e);
    }
}

// What info says about frame 0, from its headers alone.
struct FirstFrame {
    // Either this is true and jpeg holds what the probe found, or it is false and problem says
    // why. In the second case the fields of jpeg describe no frame and must not be shown.
    bool read = false;
    std::string problem; // why there is no description
    zd::container::JpegHeaderInfo jpeg;
};

// Puts each reason for having no description into problem instead of letting a read error escape,
// so info can still print the header and sizes of a file whose first frame is unreadable.
FirstFrame describeFirstFrame(OpenedContainer &container)
{
    FirstFrame first;
    if (container.playableFrames() == 0) {
        first.problem = "none (no frames)";
        return first;
    }
    std::vector<std::uint8_t> bytes;
    try {
        // The limit keeps this to the start of the frame: the probe wants only the headers, and
        // nothing is decoded.
        container.readFrame(0, bytes, zd::container::kJpegHeaderReadBytes);
    } catch (const std::exception &e) {
        first.problem = "cannot be read (" + DescribeError(e) + ")";
        return first;
    }
    first.jpeg = zd::container::ProbeJpeg(bytes.data(), bytes.size());
    if (!first.jpeg.hasFrameHeader) {
        // A frame size of 0 makes readFrame give no bytes without throwing, so that case arrives
        // here and is told apart from bytes that hold no frame header.
        first.problem = bytes.empty() ? "no data (its size is 0)" : "no JPEG frame header";
        return first;
    }
    first.read = true;
    return first;
}

} // namespace

int infoCommand(const Args &args)
{
    const ParsedArgs parsed = ParseArgs(args, {{"--json", false}}, 1, 1, "FILE");
    if (parsed.help) {
        std::fputs(kInfoHelp, stdout);
        return 0;
    }
    OpenedContainer container(parsed.positionals[0]);
    const zd::container::ContainerHeader &header = container.header();
    const std::int32_t count = header.frameCount();
    const unsigned playable = container.playableFrames();
    const unsigned rate = header.frameRate();
    const std::uint32_t indexOffset = header.indexOffset();
    // The cast keeps the fraction: 100 frames at 30 a second last 3.333 s, not 3. The 0 chosen for
    // a rate of 0 is never printed, since both output forms test the rate again.
    const double seconds = rate > 0 ? static_cast<double>(playable) / rate : 0;
    std::uint64_t frameBytes = 0;
    // Frames without an entry in the file have no bytes to count, and neither
    // have entries of zeros (the walk passes over a sparse file's holes).
    container.walkIndex(0, container.indexedFrames(), [&](const zd::container::IndexStretch &stretch) {
        if (stretch.entries)
            for (std::uint32_t k = 0; k < stretch.count; ++k)
                frameBytes += stretch.entries[k].frameSize;
        return true;
    });
    // Adding half the divisor first rounds to the nearest byte: 11 bytes over 4 frames give (11 +
    // 2) / 4 = 3, where plain division gives 2. The divisor is the playable count, so frames
    // without an entry pull the average down.
    const std::uint64_t averageBytes = playable > 0 ? (frameBytes + playable / 2) / playable : 0;
    const FirstFrame first = describeFirstFrame(container);
    const zd::container::JpegHeaderInfo &jpeg = first.jpeg;

    if (parsed.flag("--json")) {
        // Adds the quotes but escapes nothing, so it suits only text free of quotes, backslashes
        // and control characters. A path, for one, would need escaping first.
        const auto quoted = [](const std::string &s) { return "\"" + s + "\""; };
        // The value is built before the test is made, so with an unread frame 0 the default fields
        // of jpeg are formatted and then dropped for null. Strings must come in already quoted, or
        // null would be quoted too.
        const auto orNull = [&](bool known, const std::string &value) { return known ? value : std::string("null"); };
        char duration[32];
        // The longest result fits easily: 4294967295 frames at a rate of 1 give "4294967295.000",
        // 14 characters.
        std::snprintf(duration, sizeof duration, "%.3f", seconds);
        // The strings made in the argument list live until printf returns, which keeps their
        // c_str() pointers valid. The arguments must stay in the order of the keys in the format.
        std::printf("{\"signature_ok\": %s, \"frame_rate\": %u, \"frame_count\": %" PRId32
                    ", \"playable_frames\": %u, \"index_offset\": %" PRIu32 ", \"file_size\": %" PRId64
                    ", \"duration_seconds\": %s, \"width\": %s, \"height\": %s, \"colour\": %s"
                    ", \"subsampling\": %s, \"coding\": %s, \"precision\": %s, \"total_frame_bytes\": %" PRIu64
                    ", \"average_frame_bytes\": %s}\n",
                    header.signatureOk() ? "true" : "false", rate, count, playable, indexOffset, container.fileSize(),
                    orNull(rate > 0, duration).c_str(), orNull(first.read, std::to_string(jpeg.width)).c_str(),
                    orNull(first.read, std::to_string(jpeg.height)).c_str(),
                    orNull(first.read, quoted(zd::container::ColourName(jpeg.colour))).c_str(),
                    orNull(first.read, quoted(jpeg.subsampling())).c_str(),
                    orNull(first.read, quoted(jpeg.codingName())).c_str(),
                    orNull(first.read, std::to_string(jpeg.precision)).c_str(), frameBytes,
                    orNull(playable > 0, std::to_string(averageBytes)).c_str());
        return 0;
    }

    std::printf("File:            %s\n", container.path().c_str());
    std::printf("Signature:       %s\n", header.signatureOk() ? "KQCAM (ok)" : "wrong");
    std::printf("Frame rate:      %s\n", FramesPerSecond(rate).c_str());
    std::printf("Frame count:     %" PRId32 "\n", count);
    if (rate > 0)
        std::printf("Playable frames: %u (%.2f s)\n", playable, seconds);
    else
        std::printf("Playable frames: %u\n", playable);
    if (rate > 0)
        std::printf("Duration:        %.3f s\n", seconds);
    else
        std::printf("Duration:        none (the frame rate is 0)\n");
    if (first.read) {
        // The line is left open here so that a precision other than 8 can be added before the
        // newline.
        std::printf("Frame 0:         %dx%d pixels, %s, subsampling %s, %s", jpeg.width, jpeg.height,
                    zd::container::ColourName(jpeg.colour), jpeg.subsampling().c_str(), jpeg.codingName().c_str());
        if (jpeg.precision != 8)
            std::printf(", %d-bit", jpeg.precision);
        std::putchar('\n');
    } else {
        std::printf("Frame 0:         %s\n", first.problem.c_str());
    }
    if (playable > 0)
        std::printf("Frame data:      %" PRIu64 " bytes in all, %" PRIu64 " bytes a frame on average\n", frameBytes,
                    averageBytes);
    std::printf("Index offset:    %" PRIu32 "\n", indexOffset);
    std::printf("File size:       %" PRId64 " bytes\n", container.fileSize());

    // The reader accepts all of these quietly; say what the player will make of them.
    if (rate == 0)
        std::puts("Note: the frame rate is 0, which the player cannot play.");
    if (!container.indexTrouble().empty())
        std::printf("Note: %s\n", container.indexTrouble().c_str());
    return 0;
}

// Goes through the index once, in frame order. Frames with a size are decoded one by one, runs of
// size 0 are gathered and settled by endRun, and frames past the stored entries are added at the
// end without decoding.
int verifyCommand(const Args &args)
{
    const ParsedArgs parsed = ParseArgs(args, {}, 1, 1, "FILE");
    if (parsed.help) {
        std::fputs(kVerifyHelp, stdout);
        return 0;
    }
    OpenedContainer container(parsed.positionals[0]);
    // A rate of 0 does not end the check: the frames are still decoded and reported, and this flag
    // only forces exit status 1 at the end.
    const bool headerRefused = container.header().frameRate() == 0;
    if (headerRefused)
        std::puts("header: the frame rate is 0, which the player refuses to play");
    const unsigned total = container.playableFrames();
    const bool indexTrouble = !container.indexTrouble().empty();
    if (indexTrouble)
        std::printf("index: %s\n", container.indexTrouble().c_str());
    // A frame without an entry in the file would only fail as the header's
    // bytes (its size of 0 stands for the whole file); a count that claims
    // millions of them is told in one line instead of a line each.
    const unsigned indexed = container.indexedFrames();
    unsigned failed = 0;
    unsigned damaged = 0;
    Progress progress(indexed);
    zd::container::Bitmap bitmap;
    const auto report = [&](const std::string &frames, const std::string &problem) {
        // The progress display is cleared before the line is printed, and the flush below sends
        // the line out before progress is drawn again.
        progress.clear();
        std::printf("%s: %s\n", frames.c_str(), problem.c_str());
        std::fflush(stdout);
    };
    // Frames with a size of 0 all decode the header's bytes and fail alike, so
    // a run of them is told in one line and decoded once: an index of zeros
    // (never written, or a sparse file's) is gone through as fast as it is
    // read, without a line for each of millions of frames.
    std::uint32_t runFirst = 0;
    // Zero means that no run is open, and runFirst then has no meaning.
    std::uint32_t runLength = 0;
    const auto endRun = [&] {
        if (runLength == 0)
            return;
        const std::string problem = decodeFrame(container, runFirst, bitmap);
        if (!problem.empty()) {
            // The one decode stands for the whole run: a run from frame 5 with length 3 adds 3
            // failures and is reported as "frames 5 to 7".
            failed += runLength;
            report(runLength == 1 ? "frame " + std::to_string(runFirst)
                                  : "frames " + std::to_string(runFirst) + " to " +
                                        std::to_string(runFirst + runLength - 1),
                   problem);
        }
        runLength = 0;
    };
    // A run may cross stretches, because the walk is in order and every frame with a size closes
    // the run before it. A stretch of 50 from frame 100 without entries, then zero entries 150 and
    // 151, make one run, 100 to 151.
    const auto sizeZero = [&](std::uint32_t first, std::uint32_t count) {
        if (runLength == 0)
            runFirst = first;
        runLength += count;
    };
    container.walkIndex(0, indexed, [&](const zd::container::IndexStretch &stretch) {
        if (!stretch.entries) {
            sizeZero(stretch.first, stretch.count);
            progress.update(stretch.first + stretch.count);
            return true;
        }
        for (std::uint32_t k = 0; k < stretch.count; ++k) {
            const std::uint32_t i = stretch.first + k;
            if (stretch.entries[k].frameSize == 0) {
                sizeZero(i, 1);
                continue;
            }
            // This has to come before frame i is decoded. It keeps the report in frame order, and
            // endRun decodes with the same decoder, so a later call would replace the warnings
            // read below.
            endRun();
            std::string problem = decodeFrame(container, i, bitmap);
            if (!problem.empty()) {
                // A frame that fails is not examined for warnings, so no frame counts as both
                // failed and damaged. The summary's subtraction relies on that.
                ++failed;
            } else if (const std::size_t warnings = container.decoder().warningCount(); warnings > 0) {
                // The player shows such a frame without a word, with libjpeg's
                // filler where the data is missing or broken.
                ++damaged;
                // Only the first warning is quoted and the others are counted, so a frame with
                // three warnings still takes one line.
                problem = "damaged (" + container.decoder().warnings().front().text;
                if (warnings > 1)
                    problem += "; " + Counted(warnings - 1, "more warning");
                problem += ")";
            }
            if (!problem.empty())
                report("frame " + std::to_string(i), problem);
            progress.update(i + 1);
        }
        return true;
    });
    // Inside the walk only a frame with a size closes a run, so zeros at the end of the index
    // would go unreported without this call.
    endRun();
    progress.clear();
    if (indexed < total) {
        // With 10 playable frames and 7 entries this adds 3 failures, and the line printed names
        // frames 7 to 9.
        failed += total - indexed;
        if (total - indexed == 1)
            std::printf("frame %u: no entry in the index, so no data\n", indexed);
        else
            std::printf("frames %u to %u: no entry in the index, so no data\n", indexed, total - 1);
    }
    const char *path = container.path().c_str();
    if (total == 0)
        std::printf("%s: no frames to decode\n", path);
    else if (failed == 0 && damaged == 0)
        std::printf(total == 1 ? "%s: the one frame decodes\n" : "%s: all %u frames decode\n", path, total);
    else
        std::printf("%s: %u of %s decode cleanly; %u failed, %u damaged\n", path, total - failed - damaged,
                    Counted(total, "frame").c_str(), failed, damaged);
    // A bad header or index gives status 1 even when every frame decodes. A container without
    // frames gives 0 if neither is at fault.
    return failed == 0 && damaged == 0 && !headerRefused && !indexTrouble ? 0 : 1;
}

int benchCommand(const Args &args)
{
    const ParsedArgs parsed = ParseArgs(args, {}, 1, 1, "FILE");
    if (parsed.help) {
        std::fputs(kBenchHelp, stdout);
        return 0;
    }
    OpenedContainer container(parsed.positionals[0]);
    // Frames without an entry in the file have nothing to decode.
    const unsigned total = container.indexedFrames();
    const unsigned rate = container.header().frameRate();
    // Returning here also keeps total from being 0 in the divisions of the speed report.
    if (total == 0) {
        std::printf("%s: no frames to decode\n", container.path().c_str());
        return 0;
    }

    using Clock = std::chrono::steady_clock;
    unsigned failed = 0;
    double slowestMs = 0;
    Progress progress(total);
    zd::container::Bitmap bitmap;
    // The clock starts once the container is open, so opening it is not measured. A steady clock
    // is not moved by changes to the system time.
    const Clock::time_point start = Clock::now();
    for (unsigned i = 0; i < total; ++i) {
        const Clock::time_point before = Clock::now();
        if (!decodeFrame(container, i, bitmap).empty())
            ++failed;
        // The time of one frame leaves out the progress update, while the overall time includes
        // it. Frames that fail are timed as well.
        slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        progress.update(i + 1);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    progress.clear();

    std::printf("%s: %s in %.3f s\n", container.path().c_str(), Counted(total, "frame").c_str(), seconds);
    // For example, 200 frames in 4 s print as 50.0 frames/s and 20.00 ms per frame.
    std::printf("%.1f frames/s, %.2f ms per frame, slowest frame %.2f ms\n", total / seconds, seconds * 1000 / total,
                slowestMs);
    // The interval is in whole milliseconds, rounded down: a rate of 30 gives 33.
    if (rate > 0)
        std::printf("At %s the player shows a frame every %u ms.\n", FramesPerSecond(rate).c_str(), 1000 / rate);
    if (failed > 0) {
        std::printf("%s to decode (see kqc verify)\n", (Counted(failed, "frame") + (failed == 1 ? " fails" : " fail")).c_str());
        return 1;
    }
    return 0;
}

} // namespace kqc
