// Arbitrary bytes as a container file: open it, then decode the first frames
// and a few indexes beyond them. The file is also scanned for its frames, and
// the first of those decoded through the reader by the scanned index. The same
// bytes are also decoded as one JPEG stream, so that mutations reach the
// decoder's scan structure (and its work budget) directly. Every failure must be one of the reader's or the decoder's
// own errors; anything else (a crash, a sanitizer report, a foreign
// exception, a unit slower than the run's -timeout) is a finding.

#include "FuzzFile.h"

#include "container/FrameScan.h"
#include "container/JpegDecoder.h"
#include "container/Reader.h"
#include "container/vread.h"
#include "runtime/Exceptions.h"

#include <algorithm>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string &path = zdfuzz::ScratchPath("vread");
    zdfuzz::WriteFile(path, data, size);

    vread::CloseContainer();
    if (vread::OpenContainer(path) == 0) {
        zd::container::Bitmap bitmap;
        const std::uint16_t count = vread::GetFrameCount();
        const std::uint16_t probes[] = {0, 1, 2, 3, count, static_cast<std::uint16_t>(count + 1), 65535};
        for (const std::uint16_t index : probes) {
            try {
                vread::GetFrame(index, bitmap);
            } catch (const zd::Exception &) {
                // The reader's own failure: reported to the user, playback goes on.
            }
            if (!bitmap.isEmpty() && bitmap.pixels.size() < static_cast<std::size_t>(bitmap.stride) * bitmap.height)
                __builtin_trap();
        }
    }
    vread::CloseContainer();

    // Every frame the scan finds lies inside the file after the one before it,
    // and starts an image.
    const auto scanned = std::make_shared<zd::container::ScannedIndex>();
    if (!zd::container::ScanFrames(path, *scanned).empty() || !scanned->finished())
        __builtin_trap();
    std::uint64_t end = zd::container::kFrameDataStart;
    for (std::uint32_t i = 0; i < scanned->count(); ++i) {
        const zd::container::IndexEntry entry = scanned->entry(i);
        const std::uint64_t at = std::uint64_t{entry.frameOffset} + zd::container::kFrameDataStart;
        if (at < end || entry.frameSize < 2 || at + entry.frameSize > size || data[at] != 0xFF || data[at + 1] != 0xD8)
            __builtin_trap();
        end = at + entry.frameSize;
    }
    zd::container::Reader reader;
    if (reader.open(path, zd::container::Reader::Lock::Shared).opened()) {
        reader.useScannedIndex(scanned);
        zd::container::Bitmap bitmap;
        for (std::uint32_t index = 0; index < std::min<std::uint32_t>(reader.frameCount(), 3); ++index) {
            try {
                reader.getFrame(index, bitmap);
            } catch (const zd::Exception &) {
            }
        }
    }

    static zd::container::JpegDecoder decoder;
    zd::container::Bitmap picture;
    try {
        decoder.decode(data, size, picture);
        if (picture.pixels.size() < static_cast<std::size_t>(picture.stride) * picture.height)
            __builtin_trap();
    } catch (const zd::Exception &) {
        // EJPEG: the decoder's own refusal.
    }
    return 0;
}
