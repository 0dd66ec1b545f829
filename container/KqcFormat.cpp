#include "container/KqcFormat.h"

#include <algorithm>

namespace vread {

namespace {

std::uint32_t readLe32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
           | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

bool ContainerHeader::signatureOk() const
{
    return std::equal(kSignature.begin(), kSignature.end(), raw.begin(),
                      [](char want, std::uint8_t have) { return static_cast<std::uint8_t>(want) == have; });
}

std::uint32_t ContainerHeader::indexOffset() const
{
    return readLe32(raw.data() + 12);
}

std::int32_t ContainerHeader::frameCount() const
{
    return static_cast<std::int32_t>(readLe32(raw.data() + 16));
}

IndexEntry ParseIndexEntry(const std::uint8_t *bytes)
{
    return IndexEntry{readLe32(bytes), readLe32(bytes + 4)};
}

} // namespace vread
