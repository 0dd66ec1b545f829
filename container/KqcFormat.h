#pragma once
// The .kqc layout: a 32-byte header at offset 0, frame data from offset 32 on,
// and an index of 12-byte entries at IndexOffset. All integers little-endian.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zd::container {

inline constexpr std::array<char, 5> kSignature{'K', 'Q', 'C', 'A', 'M'};
inline constexpr std::uint32_t kHeaderSize = 32;
inline constexpr std::uint32_t kIndexEntrySize = 12;
inline constexpr std::uint32_t kFrameDataStart = 32;

// Where the header keeps its fields.
inline constexpr std::size_t kFrameRateAt = 6;
inline constexpr std::size_t kIndexOffsetAt = 12;
inline constexpr std::size_t kFrameCountAt = 16;

inline std::uint32_t ReadLe32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
           | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void PutLe32(std::uint8_t *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct ContainerHeader {
    std::array<std::uint8_t, 32> raw{};

    bool signatureOk() const;
    std::uint8_t frameRate() const { return raw[6]; }
    std::uint32_t indexOffset() const;
    std::int32_t frameCount() const;
};

struct IndexEntry {
    std::uint32_t frameOffset = 0; // from the start of the frame data area
    std::uint32_t frameSize = 0;

    // Absolute file position of the frame: the sum wraps in 32 bits.
    std::uint32_t filePosition() const { return frameOffset + kFrameDataStart; }
};

// Decodes entry bytes (12 of them) into an IndexEntry.
IndexEntry ParseIndexEntry(const std::uint8_t *bytes);

// The header and index entry as a writer lays them out: the signature, the
// rate and the two counts; every ignored byte zero.
std::array<std::uint8_t, kHeaderSize> EncodeHeader(std::uint8_t frameRate, std::uint32_t indexOffset,
                                                   std::uint32_t frameCount);
void EncodeIndexEntry(const IndexEntry &entry, std::uint8_t *bytes);

} // namespace zd::container
