#include "container/vread.h"

#include "container/Reader.h"
#include "runtime/Streams.h"

#include <memory>

namespace vread {

namespace {

zd::container::Reader &processReader()
{
    static zd::container::Reader reader;
    return reader;
}

// The reader lets go of a file it refuses. The frame reader's callers have
// always found a file with a wrong signature still held until CloseContainer,
// so the facade holds that one itself.
std::unique_ptr<zd::FileStream> &heldAfterWrongSignature()
{
    static std::unique_ptr<zd::FileStream> held;
    return held;
}

} // namespace

std::int32_t OpenContainer(const std::string &FileName)
{
    const zd::container::OpenResult result = processReader().open(FileName);
    // Released after the reader's open, so reopening a file held here is
    // refused like any file this facade still has open.
    heldAfterWrongSignature().reset();
    if (result.code == -1) {
        try {
            heldAfterWrongSignature() = std::make_unique<zd::FileStream>(FileName);
        } catch (...) {
            // Somebody took the file in between: there is nothing to hold.
        }
    }
    return result.code;
}

void CloseContainer()
{
    heldAfterWrongSignature().reset();
    processReader().close();
}

std::uint16_t GetFrameCount()
{
    // The header's count, negative or not, as it was read.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(processReader().header().frameCount()) & 0xFFFF);
}

std::uint16_t GetFrameRate()
{
    return processReader().frameRate();
}

const zd::container::ContainerHeader &GetHeader()
{
    return processReader().header();
}

zd::container::IndexEntry GetIndexEntry(std::uint32_t i)
{
    return processReader().indexEntry(i);
}

void GetFrame(std::uint16_t Index, zd::container::Bitmap &bitmap)
{
    processReader().getFrame(Index, bitmap);
}

void ReadFrameData(std::uint32_t i, std::vector<std::uint8_t> &out)
{
    processReader().readFrameData(i, out);
}

} // namespace vread
