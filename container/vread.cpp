#include "container/vread.h"

#include "container/Reader.h"

namespace vread {

namespace {

zd::container::Reader &processReader()
{
    static zd::container::Reader reader;
    return reader;
}

} // namespace

std::int32_t OpenContainer(const std::string &FileName)
{
    return processReader().open(FileName);
}

void CloseContainer()
{
    processReader().close();
}

std::uint16_t GetFrameCount()
{
    return processReader().frameCount();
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

const std::string &RefusalReason()
{
    return processReader().refusal();
}

} // namespace vread
