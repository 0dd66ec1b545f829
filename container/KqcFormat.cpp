/*
 * Turns header and index entry bytes into host integers and back through ReadLe32 and PutLe32,
 * which work by shifts, so the machine's own byte order does not matter.
 */
#include "container/KqcFormat.h"

#include <algorithm>

namespace zd::container {

bool ContainerHeader::signatureOk() const
{
    return std::equal(kSignature.begin(), kSignature.end(), raw.begin(),
                      [](char want, std::uint8_t have) { return static_cast<std::uint8_t>(want) == have; });
}

std::uint32_t ContainerHeader::indexOffset() const
{
    return ReadLe32(raw.data() + kIndexOffsetAt);
}

std::int32_t ContainerHeader::frameCount() const
{
    // A stored count with its top bit set comes out negative, FF FF FF FF as -1, and
    // Reader::openFile refuses it.
    return static_cast<std::int32_t>(ReadLe32(raw.data() + kFrameCountAt));
}

IndexEntry ParseIndexEntry(const std::uint8_t *bytes)
{
    return IndexEntry{ReadLe32(bytes), ReadLe32(bytes + 4)};
}

std::array<std::uint8_t, kHeaderSize> EncodeHeader(std::uint8_t frameRate, std::uint32_t indexOffset,
                                                   std::uint32_t frameCount)
{
    // Zeroed first, so bytes 5, 7 to 11 and 20 to 31, which nothing below sets, stay zero.
    std::array<std::uint8_t, kHeaderSize> header{};
    for (std::size_t i = 0; i < kSignature.size(); ++i)
        header[i] = static_cast<std::uint8_t>(kSignature[i]);
    header[kFrameRateAt] = frameRate;
    PutLe32(&header[kIndexOffsetAt], indexOffset);
    PutLe32(&header[kFrameCountAt], frameCount);
    return header;
}

void EncodeIndexEntry(const IndexEntry &entry, std::uint8_t *bytes)
{
    PutLe32(bytes, entry.frameOffset);
    PutLe32(bytes + 4, entry.frameSize);
    // Written out because the buffer is the caller's and may hold old bytes.
    PutLe32(bytes + 8, 0);
}

} // namespace zd::container
