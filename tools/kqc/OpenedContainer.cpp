#include "OpenedContainer.h"

#include "CommandLine.h"

#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include <algorithm>

namespace kqc {

OpenedContainer::OpenedContainer(const std::string &path) : m_path(path)
{
    // The player holds its exclusive lock while it plays; looking at the file
    // must neither wait for that lock nor take it from the player.
    const zd::container::OpenResult opened = m_reader.open(path, zd::container::Reader::Lock::Shared);
    if (opened.opened()) {
        m_indexTrouble = opened.indexTrouble;
        return;
    }
    std::string refusal = opened.reason;
    // A writer that fills in the header last leaves zeros there when it is cut
    // off; the reader rightly calls that no container, but the frames behind
    // it are not lost.
    if (opened.outcome == zd::container::OpenResult::Outcome::NotContainer) {
        try {
            zd::FileStream file(path, false);
            std::uint8_t head[zd::container::kHeaderSize + 2] = {};
            if (file.read(head, sizeof head) == static_cast<std::int64_t>(sizeof head) &&
                std::all_of(head, head + zd::container::kHeaderSize, [](std::uint8_t b) { return b == 0; }) &&
                head[zd::container::kHeaderSize] == 0xFF && head[zd::container::kHeaderSize + 1] == 0xD8)
                refusal += "; its header is blank but frames follow, as when a recording stops before its header "
                           "is written: kqc repair FILE OUT --fps R recovers them";
        } catch (const zd::Exception &) {
        }
    }
    throw RefusedInput(refusal);
}

std::uint32_t OpenedContainer::playableFrames() const
{
    return m_reader.frameCount();
}

zd::container::IndexEntry OpenedContainer::entry(std::uint32_t i)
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
