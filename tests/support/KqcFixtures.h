#pragma once
// Builders for test fixtures: small pictures, their JPEG bytes, container files
// assembled field by field (so a test can break any field on purpose), and
// temporary files that remove themselves.

#include "container/Bitmap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zdtest {

using Bytes = std::vector<std::uint8_t>;

// Pictures with rows packed tightly (stride = width * bytes per pixel).
zd::container::Bitmap SolidRgb(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
zd::container::Bitmap SolidGrey(int width, int height, std::uint8_t value);
// A diagonal gradient whose pattern moves with phase, so consecutive frames
// differ the way video frames do.
zd::container::Bitmap Gradient(int width, int height, zd::container::PixelFormat format, int phase = 0);
// A frame of a moving scene for benchmarks: a drifting colour gradient, a disc
// crossing the picture and fine grain, so frames compress to sizes like those
// of real footage.
zd::container::Bitmap Footage(int width, int height, int frame);

// JPEG bytes of a picture (baseline unless progressive).
Bytes Jpeg(const zd::container::Bitmap &bitmap, int quality = 90, bool progressive = false);
Bytes SolidRgbJpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, bool progressive = false);

// JPEG streams that lie, for tests of the decoder's limits.
// The frame header (SOF0 or SOF2) rewritten to declare another picture size;
// the compressed data stays as it was.
Bytes WithDeclaredSize(Bytes jpeg, int width, int height);
// A progressive stream whose last scan is repeated `extra` more times. libjpeg
// only warns about the repeated refinements, so without a limit it would
// decode every one of them.
Bytes WithExtraScans(Bytes jpeg, int extra);

// Solid colours for clips whose frames a test tells apart by their centre.
struct Rgb {
    std::uint8_t r, g, b;
};
inline constexpr Rgb kRed{200, 30, 30};
inline constexpr Rgb kGreen{30, 200, 30};
inline constexpr Rgb kBlue{30, 30, 200};
inline constexpr Rgb kWhite{240, 240, 240};

struct Entry {
    std::uint32_t frameOffset = 0; // relative to the frame data area (file offset 32)
    std::uint32_t frameSize = 0;
    std::uint32_t spare = 0;
};

// A container assembled from its parts. build() lays out the header, the frame
// data back to back from offset 32, then the index. Unset optionals take the
// consistent value: the index right after the data, the count of entries. The
// entries are written where indexOffset points when that lies inside the built
// bytes or right at their end (so an index can overlap the data); an offset
// further out is left unbacked, with no entries in the file.
struct Container {
    std::string signature = "KQCAM"; // the first five bytes; shorter text is zero-padded
    std::uint8_t rate = 25;
    std::optional<std::uint32_t> indexOffset;
    std::optional<std::int32_t> frameCount;
    Bytes data;                 // the frame data area
    std::vector<Entry> entries; // written at the index offset
    std::optional<std::size_t> truncateTo; // cut the built file to this many bytes

    // Appends a frame to the data area with an entry that points at it; returns
    // the entry's number.
    std::size_t addFrame(const Bytes &jpeg);

    // File offset of the index when indexOffset is unset.
    std::uint32_t naturalIndexOffset() const { return static_cast<std::uint32_t>(32 + data.size()); }

    Bytes build() const;
};

// A container whose frames are 16 x 16 pictures of the given colours.
Bytes SolidClip(const std::vector<Rgb> &colours, std::uint8_t rate);

// A file in the test's temporary folder, removed when the object goes.
class TempFile {
public:
    explicit TempFile(const Bytes &bytes, std::string_view suffix = ".kqc");
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// A path in the temporary folder that names no file.
std::string MissingPath();

void PutLe32(Bytes &bytes, std::size_t at, std::uint32_t value);

// Bytes of the heap in use right now (malloc's own count), to check that an
// operation allocated no more than it should.
std::size_t HeapInUse();

} // namespace zdtest
