#include "OpenedContainer.h"

#include "CommandLine.h"

#include "runtime/Exceptions.h"

#include <algorithm>

namespace kqc {

OpenedContainer::OpenedContainer(const std::string &path) : m_path(path)
{
    // The player holds its exclusive lock while it plays; looking at the file
    // must neither wait for that lock nor take it from the player.
    const zd::container::OpenResult opened = m_reader.open(path, zd::container::Reader::Lock::Shared);
    if (!opened.opened())
        throw RefusedInput(opened.reason);
    m_indexTrouble = opened.indexTrouble;
}

std::uint32_t OpenedContainer::playableFrames() const
{
    return m_reader.frameCount();
}

zd::container::IndexEntry OpenedContainer::entry(std::uint32_t i) const
{
    return m_reader.indexEntry(i);
}

void OpenedContainer::readFrame(std::uint32_t i, std::vector<std::uint8_t> &out, std::uint32_t limit)
{
    m_reader.readFrameData(i, out, limit);
}

void OpenedContainer::decodeFrame(std::uint32_t i, zd::container::Bitmap &bitmap,
                                  const zd::container::DecodeOptions &options)
{
    loadFrame(i);
    decodeLoaded(bitmap, options);
}

const std::vector<std::uint8_t> &OpenedContainer::loadFrame(std::uint32_t i)
{
    // A frame number past the header's count has no entry: its size of 0
    // gives the header's bytes.
    if (!m_reader.readDecodable(i, m_frame))
        m_frame.assign(header().raw.begin(), header().raw.end());
    return m_frame;
}

void OpenedContainer::decodeLoaded(zd::container::Bitmap &bitmap, const zd::container::DecodeOptions &options)
{
    m_decoder.decode(m_frame.data(), m_frame.size(), bitmap, options);
}

std::string DescribeError(const std::exception &e)
{
    if (const auto *jpeg = dynamic_cast<const zd::container::EJPEG *>(&e); jpeg && !jpeg->detail().empty())
        return std::string(jpeg->what()) + " (" + jpeg->detail() + ")";
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return "Out of memory";
    return e.what();
}

} // namespace kqc
