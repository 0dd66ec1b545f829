#pragma once
// The .kqc layout: a 32-byte header at offset 0, frame data from offset 32 on,
// and an index of 12-byte entries at IndexOffset. All integers little-endian.

#include <array>
#include <cstdint>

namespace vread {

inline constexpr std::array<char, 5> kSignature{'K', 'Q', 'C', 'A', 'M'};
inline constexpr std::uint32_t kHeaderSize = 32;
inline constexpr std::uint32_t kIndexEntrySize = 12;
inline constexpr std::uint32_t kFrameDataStart = 32;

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

} // namespace vread
