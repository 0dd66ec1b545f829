// repair: rebuilds a container's index from the frames its data area holds,
// for a recording cut off before its index was written or whose index points
// at garbage.

#include "Commands.h"
#include "CommandLine.h"
#include "OutputChecks.h"
#include "Progress.h"

#include "container/ContainerWriter.h"
#include "container/FrameScan.h"
#include "container/KqcFormat.h"
#include "container/Limits.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kqc {

namespace {

constexpr const char *kRepairHelp = R"(Usage: kqc repair IN OUT [--fps R] [--force]

Rebuilds a container whose index is missing or damaged: a recording cut off
before its index was written (a frame count of 0, an index offset of 0 or
past the end of the file), or one whose index points at garbage. The frame
data of IN is read from its start at byte 32, every complete JPEG image found
there becomes a frame of the new container OUT, in the order they are
stored, and OUT gets an index of its own. The frames are copied as they are.

An image that was cut off (its end never written, or another image starting
inside it) is dropped and named with its position in IN and how much of it is
missing where that is known. Bytes between images that start no image are
passed over and counted.

Options:
  --fps R        frame rate, 1 to 255 frames per second: needed when the
                 header of IN says 0 (as it does when the recording stopped
                 before its header was written), and used instead of the
                 header's rate when given
  -f, --force    replace OUT when it exists

IN itself is never changed, and OUT is never IN, even with --force. IN's
first 32 bytes must be a container header or all zeros. Exit status 1 when
IN holds no complete image; OUT is then not written.
)";

// 52113408 as "52,113,408".
std::string grouped(std::uint64_t n)
{
    // Works from the right, so a comma already inserted doesn't shift the places still to come:
    // 1234567 becomes 1234,567 and then 1,234,567. Stopping at 0 keeps 100 from becoming ",100".
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// The old index's entries as far as the file holds them (none when the header
// points nowhere), read once: they tell how large a cut-off image should have
// been. Ordered by position, entries at one position in their index order, so
// that each dropped image is looked up without going through the whole index:
// a hostile file with millions of entries and millions of cut-off images would
// otherwise take their product in steps.
std::vector<zd::container::IndexEntry> oldIndex(const std::string &path, const zd::container::ContainerHeader &header,
                                                std::uint64_t fileSize)
{
    // The result is used only to word the messages about dropped images, so every problem here
    // yields an empty list and the repair goes on without it.
    const std::uint64_t offset = header.indexOffset();
    const std::int32_t count = header.frameCount();
    if (!header.signatureOk() || count <= 0 || offset < zd::container::kHeaderSize || offset >= fileSize)
        return {};
    // The header's count can't be relied on in a damaged file, so it is capped by the whole
    // entries that fit between the offset and the end of the file, and by kMaxIndexEntries. This
    // also bounds the allocation below. The subtraction can't wrap, as offset was found to be
    // below fileSize.
    const std::uint64_t entries = std::min<std::uint64_t>(
        {static_cast<std::uint64_t>(count), (fileSize - offset) / zd::container::kIndexEntrySize,
         zd::container::kMaxIndexEntries});
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(entries) * zd::container::kIndexEntrySize);
    try {
        zd::FileStream file(path, false);
        file.seek(static_cast<std::int64_t>(offset), zd::SeekOrigin::Begin);
        if (file.read(bytes.data(), static_cast<std::int64_t>(bytes.size())) != static_cast<std::int64_t>(bytes.size()))
            return {};
    } catch (const zd::Exception &) {
        return {};
    }
    std::vector<zd::container::IndexEntry> index(static_cast<std::size_t>(entries));
    for (std::size_t i = 0; i < index.size(); ++i)
        index[i] = zd::container::ParseIndexEntry(bytes.data() + i * zd::container::kIndexEntrySize);
    // Stable, so that among entries with the same offset the first of the index stays first, which
    // is the one indexedSize finds.
    std::stable_sort(index.begin(), index.end(),
                     [](const zd::container::IndexEntry &a, const zd::container::IndexEntry &b) {
                         return a.frameOffset < b.frameOffset;
                     });
    return index;
}

// What the old index (oldIndex, ordered by position) says of the image at file
// position `at`: its size, by the first entry there.
std::optional<std::uint64_t> indexedSize(const std::vector<zd::container::IndexEntry> &index, std::uint64_t at)
{
    // Entries count from the start of the frame data, scan positions from the start of the file:
    // with frame data at byte 32, position 1032 is looked up as 1000. The position must not lie
    // before the frame data, or the subtraction would wrap.
    const std::uint64_t offset = at - zd::container::kFrameDataStart;
    const auto e = std::lower_bound(index.begin(), index.end(), offset,
                                    [](const zd::container::IndexEntry &entry, std::uint64_t value) {
                                        return entry.frameOffset < value;
                                    });
    // lower_bound gives the first entry at or after the offset, so an entry for a later image has
    // to be ruled out.
    if (e == index.end() || e->frameOffset != offset)
        return std::nullopt;
    return e->frameSize;
}

} // namespace

// Checks the arguments, IN's header and OUT first, then makes one pass over IN that copies whole
// images to the writer and notes the others. OUT is completed only if at least one image was
// found.
int repairCommand(const Args &args)
{
    const ParsedArgs parsed = ParseArgs(args, {{"--fps", true}, {"--force", false}, {"-f", false}}, 2, 2, "IN OUT");
    if (parsed.help) {
        std::fputs(kRepairHelp, stdout);
        return 0;
    }
    const std::string &inPath = parsed.positionals[0];
    const std::string &outPath = parsed.positionals[1];
    const bool force = parsed.flag("--force") || parsed.flag("-f");
    std::optional<unsigned> fps;
    if (const auto text = parsed.value("--fps"))
        fps = static_cast<unsigned>(ParseNumber(*text, 1, 255, "--fps"));

    // Held by pointer so that it can be built inside the try block and still be used after it;
    // only a failure to open IN is turned into a refusal here.
    std::unique_ptr<zd::container::FrameScanner> scanner;
    try {
        scanner = std::make_unique<zd::container::FrameScanner>(inPath);
    } catch (const zd::EFOpenError &e) {
        throw RefusedInput(e.what());
    }
    zd::container::FrameScanner &in = *scanner;
    if (in.head().size() < zd::container::kHeaderSize)
        throw RefusedInput(inPath + ": not a container (" + Counted(in.head().size(), "byte") +
                           ", shorter than a container's header)");
    zd::container::ContainerHeader header;
    std::copy(in.head().begin(), in.head().end(), header.raw.begin());
    // A writer that fills in the header last leaves zeros when it is cut off.
    const bool blankHeader = std::all_of(header.raw.begin(), header.raw.end(), [](std::uint8_t b) { return b == 0; });
    if (!header.signatureOk() && !blankHeader)
        throw RefusedInput(inPath + ": not a container (it starts neither with KQCAM nor with a blank header)");
    // A rate given with --fps wins over the header's. A blank header has a rate of 0, so for such
    // a file --fps is required.
    const unsigned rate = fps.value_or(header.frameRate());
    if (rate == 0)
        throw UsageError("the header of " + inPath + " gives a frame rate of 0; give the rate with --fps R");
    // Comes first, so that naming IN as OUT is refused as such rather than as an existing file,
    // and --force can't get past it.
    RefuseOutputAmongInputs(outPath, {inPath}, "repair");
    RefuseExistingOutput(outPath, force);

    const std::vector<zd::container::IndexEntry> index = oldIndex(inPath, header, in.fileSize());
    std::vector<std::uint64_t> dropped; // file positions of images cut off
    std::string limitNote;
    zd::container::ContainerWriter writer(outPath, static_cast<std::uint8_t>(rate));
    // Measured in bytes of IN, as the number of frames isn't known before the scan ends.
    Progress progress(in.fileSize());
    using Kind = zd::container::FoundImage::Kind;
    zd::container::FoundImage image;
    while (in.next(image)) {
        const std::uint64_t pos = image.position;
        if (image.kind != Kind::Whole) {
            // Wipes the bar so that the message below doesn't run into it; the next whole image
            // draws it again.
            progress.clear();
            std::string missing;
            // The old index gives the most exact answer, but only if it names a larger size than
            // was found: 50,000 in the index and 42,000 found gives "8,000 bytes missing".
            // Otherwise the kind of damage decides, and for a plain cut the position does: an
            // image that ends before the end of the file was interrupted by another one.
            if (const auto expected = indexedSize(index, pos); expected && *expected > image.size)
                missing = grouped(*expected - image.size) + " bytes missing";
            else if (image.kind == Kind::TooLarge)
                missing = "no end within " + grouped(zd::container::kMaxFrameBytes) +
                          " bytes, the most the player reads of a frame";
            else if (image.kind == Kind::Broken)
                missing = "a marker segment with a length below 2";
            else if (pos + image.size < in.fileSize())
                missing = "another image starts " + grouped(image.size) + " bytes in";
            else
                missing = "its end is missing after " + grouped(image.size) + " bytes";
            std::fprintf(stderr, "kqc: %s: dropped the incomplete frame at byte %s (%s)\n", inPath.c_str(),
                         grouped(pos).c_str(), missing.c_str());
            dropped.push_back(pos);
            continue;
        }
        // The first whole image that doesn't fit ends the scan, even if a smaller one further on
        // would, so OUT never skips a good frame in the middle. Data that ends exactly at
        // kMaxDataEnd is still accepted.
        if (writer.frameCount() >= zd::container::kMaxPlayableFrames ||
            writer.dataBytes() + image.size > zd::container::kMaxDataEnd - zd::container::kFrameDataStart) {
            limitNote = "stopped at byte " + grouped(pos) + ": a container holds no more (" +
                        Counted(zd::container::kMaxPlayableFrames, "frame") + ", data below 4 GiB)";
            break;
        }
        writer.addFrame(image.bytes, static_cast<std::size_t>(image.size));
        // The position of the scan rather than a sum of image sizes, so dropped images and bytes
        // passed over count as progress too.
        progress.update(in.position());
    }
    progress.clear();
    const std::uint64_t skippedBytes = in.passedOver(); // bytes that start no image

    // Returns without calling finish(), which is what keeps OUT from being written.
    if (writer.frameCount() == 0) {
        std::fprintf(stderr, "kqc: %s: no complete JPEG image in its frame data; nothing written\n", inPath.c_str());
        return 1;
    }
    writer.finish(force);
    // Sums up on stdout what the messages on stderr told one by one; only the first dropped
    // position is repeated, so the line stays short however many there were.
    std::string report = "recovered " + grouped(writer.frameCount()) + (writer.frameCount() == 1 ? " frame" : " frames");
    if (dropped.size() == 1)
        report += "; dropped 1 incomplete frame at byte " + grouped(dropped.front());
    else if (dropped.size() > 1)
        report += "; dropped " + grouped(dropped.size()) + " incomplete frames (the first at byte " +
                  grouped(dropped.front()) + ")";
    std::printf("%s: %s\n", outPath.c_str(), report.c_str());
    std::printf("%s at %s, %s of frame data\n", Counted(writer.frameCount(), "frame").c_str(),
                FramesPerSecond(rate).c_str(), Counted(writer.dataBytes(), "byte").c_str());
    if (skippedBytes > 0)
        std::printf("passed over %s that %s no image\n", Counted(skippedBytes, "byte").c_str(),
                    skippedBytes == 1 ? "starts" : "start");
    // Set only when the scan stopped early, so the user learns that the rest of IN wasn't
    // recovered. The exit status is still 0.
    if (!limitNote.empty())
        std::printf("%s\n", limitNote.c_str());
    return 0;
}

} // namespace kqc
