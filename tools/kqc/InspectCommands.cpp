// info, verify and bench: commands that read a container without changing it.

#include "Commands.h"
#include "CommandLine.h"
#include "Progress.h"
#include "OpenedContainer.h"

#include "container/Bitmap.h"
#include "container/vread.h"
#include "runtime/Exceptions.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <new>

namespace kqc {

namespace {

constexpr const char *kInfoHelp = R"(Usage: kqc info FILE [--json]

Shows the header of the container FILE as the player reads it: whether the
signature is right, the frame rate, the 32-bit frame count of the header, the
number of frames the player plays (that count modulo 65536), the offset of the
index and the size of the file.

Options:
  --json    print one JSON object with the keys signature_ok, frame_rate,
            frame_count, playable_frames, index_offset and file_size
)";

constexpr const char *kVerifyHelp = R"(Usage: kqc verify FILE

Decodes every frame the player plays, in order, exactly as the player does.
Prints one line for each frame that fails (its number and the error) and a
summary. Exit status 1 when any frame fails.
)";

constexpr const char *kBenchHelp = R"(Usage: kqc bench FILE

Decodes every frame the player plays and reports the decoding speed in frames
per second and milliseconds per frame, with the slowest frame beside the time
one frame may take at the container's rate.
)";

// Decodes one frame and returns the error text, or an empty string.
std::string decodeFrame(std::uint16_t index, vread::Bitmap &bitmap)
{
    try {
        vread::GetFrame(index, bitmap);
        return {};
    } catch (const zd::Exception &e) {
        return e.what();
    } catch (const std::bad_alloc &) {
        return "Out of memory";
    }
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
    const vread::ContainerHeader &header = vread::GetHeader();
    const std::int32_t count = header.frameCount();
    const unsigned playable = container.playableFrames();
    const unsigned rate = header.frameRate();
    const std::uint32_t indexOffset = header.indexOffset();

    if (parsed.flag("--json")) {
        std::printf("{\"signature_ok\": %s, \"frame_rate\": %u, \"frame_count\": %" PRId32
                    ", \"playable_frames\": %u, \"index_offset\": %" PRIu32 ", \"file_size\": %" PRId64 "}\n",
                    header.signatureOk() ? "true" : "false", rate, count, playable, indexOffset, container.fileSize());
        return 0;
    }

    std::printf("File:            %s\n", container.path().c_str());
    std::printf("Signature:       %s\n", header.signatureOk() ? "KQCAM (ok)" : "wrong");
    std::printf("Frame rate:      %u frames/s\n", rate);
    std::printf("Frame count:     %" PRId32 "\n", count);
    if (rate > 0)
        std::printf("Playable frames: %u (%.2f s)\n", playable, static_cast<double>(playable) / rate);
    else
        std::printf("Playable frames: %u\n", playable);
    std::printf("Index offset:    %" PRIu32 "\n", indexOffset);
    std::printf("File size:       %" PRId64 " bytes\n", container.fileSize());

    // The reader accepts all of these quietly; say what the player will make of them.
    if (rate == 0)
        std::puts("Note: the frame rate is 0, which the player cannot play.");
    if (count > 65535)
        std::printf("Note: the player counts frames in 16 bits and plays only the first %u.\n", playable);
    if (count > 0 && std::uint64_t{indexOffset} + std::uint64_t{vread::kIndexEntrySize} * count >
                         static_cast<std::uint64_t>(container.fileSize()))
        std::puts("Note: the index runs past the end of the file; the entries it does not reach read as empty.");
    return 0;
}

int verifyCommand(const Args &args)
{
    const ParsedArgs parsed = ParseArgs(args, {}, 1, 1, "FILE");
    if (parsed.help) {
        std::fputs(kVerifyHelp, stdout);
        return 0;
    }
    OpenedContainer container(parsed.positionals[0]);
    const unsigned total = container.playableFrames();
    unsigned failed = 0;
    Progress progress(total);
    vread::Bitmap bitmap;
    for (unsigned i = 0; i < total; ++i) {
        const std::string error = decodeFrame(static_cast<std::uint16_t>(i), bitmap);
        if (!error.empty()) {
            ++failed;
            progress.clear();
            std::printf("frame %u: %s\n", i, error.c_str());
            std::fflush(stdout);
        }
        progress.update(i + 1);
    }
    progress.clear();
    if (total == 0)
        std::printf("%s: no frames to decode\n", container.path().c_str());
    else if (failed == 0)
        std::printf("%s: all %u frames decode\n", container.path().c_str(), total);
    else
        std::printf("%s: %u of %u frames failed\n", container.path().c_str(), failed, total);
    return failed == 0 ? 0 : 1;
}

int benchCommand(const Args &args)
{
    const ParsedArgs parsed = ParseArgs(args, {}, 1, 1, "FILE");
    if (parsed.help) {
        std::fputs(kBenchHelp, stdout);
        return 0;
    }
    OpenedContainer container(parsed.positionals[0]);
    const unsigned total = container.playableFrames();
    const unsigned rate = vread::GetFrameRate();
    if (total == 0) {
        std::printf("%s: no frames to decode\n", container.path().c_str());
        return 0;
    }

    using Clock = std::chrono::steady_clock;
    unsigned failed = 0;
    double slowestMs = 0;
    Progress progress(total);
    vread::Bitmap bitmap;
    const Clock::time_point start = Clock::now();
    for (unsigned i = 0; i < total; ++i) {
        const Clock::time_point before = Clock::now();
        if (!decodeFrame(static_cast<std::uint16_t>(i), bitmap).empty())
            ++failed;
        slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        progress.update(i + 1);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    progress.clear();

    std::printf("%s: %u frames in %.3f s\n", container.path().c_str(), total, seconds);
    std::printf("%.1f frames/s, %.2f ms per frame, slowest frame %.2f ms\n", total / seconds, seconds * 1000 / total,
                slowestMs);
    if (rate > 0)
        std::printf("At %u frames/s the player shows a frame every %u ms.\n", rate, 1000 / rate);
    if (failed > 0) {
        std::printf("%u frames failed to decode (see kqc verify)\n", failed);
        return 1;
    }
    return 0;
}

} // namespace kqc
