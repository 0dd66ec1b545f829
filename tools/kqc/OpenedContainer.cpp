#include "OpenedContainer.h"

#include "CommandLine.h"

#include "container/Limits.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include <algorithm>

namespace kqc {

OpenedContainer::OpenedContainer(const std::string &path) : m_path(path)
{
    // The player holds its exclusive lock while it plays; looking at the file
    // must neither wait for that lock nor take it from the player.
    if (m_reader.open(path, zd::container::Reader::Lock::Shared) == 0)
        return;
    std::string refusal = m_reader.refusal();
    try {
        zd::FileStream file(path, false);
        std::uint8_t head[zd::container::kHeaderSize + 2] = {};
        if (file.read(head, sizeof head) == static_cast<std::int64_t>(sizeof head) &&
            std::all_of(head, head + zd::container::kHeaderSize, [](std::uint8_t b) { return b == 0; }) &&
            head[zd::container::kHeaderSize] == 0xFF && head[zd::container::kHeaderSize + 1] == 0xD8)
            refusal += "; its header is blank but frames follow, as when a recording stops before its header is "
                       "written: kqc repair FILE OUT --fps R recovers them";
    } catch (const zd::Exception &) {
    }
    throw RefusedInput(refusal);
}

std::uint16_t OpenedContainer::playableFrames() const
{
    return m_reader.frameCount();
}

zd::container::IndexEntry OpenedContainer::entry(std::uint32_t i) const
{
    return m_reader.indexEntry(i);
}

bool OpenedContainer::indexCutShort(std::uint64_t entries) const
{
    return entries > 0 && std::uint64_t{header().indexOffset()} + zd::container::kIndexEntrySize * entries >
                              static_cast<std::uint64_t>(fileSize());
}

std::string OpenedContainer::indexTrouble()
{
    const std::int64_t size = fileSize();
    const std::uint32_t count = playableFrames();
    const std::uint64_t indexOffset = header().indexOffset();
    if (count == 0 && size > static_cast<std::int64_t>(zd::container::kHeaderSize))
        return "looks missing: the header counts no frames, but " + Counted(size - zd::container::kHeaderSize, "byte") +
               " follow it";
    if (count == 0)
        return {};
    if (indexOffset < zd::container::kHeaderSize || indexOffset >= static_cast<std::uint64_t>(size))
        return "looks missing: its offset " + std::to_string(indexOffset) + " lies outside the file";
    if (indexCutShort(count))
        return "runs past the end of the file; the frames it does not reach have no data";
    std::uint32_t bad = 0;
    std::vector<std::uint8_t> start;
    for (std::uint32_t i = 0; i < count; ++i) {
        try {
            readFrame(i, start, 2);
        } catch (const zd::Exception &) {
            start.clear();
        }
        if (start.size() < 2 || start[0] != 0xFF || start[1] != 0xD8)
            ++bad;
    }
    if (bad == 0)
        return {};
    return "looks damaged: " + std::to_string(bad) + " of " + std::to_string(count) +
           (count == 1 ? " entry" : " entries") + (bad == 1 ? " points" : " point") + " at no JPEG image";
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
    // A frame number past what the player can reach has no entry, like one
    // past the header's count: its size of 0 gives the header's bytes.
    if (i > 0xFFFF || !m_reader.readDecodable(static_cast<std::uint16_t>(i), m_frame))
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
