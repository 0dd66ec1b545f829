/*
 * Writes a container front to back: a blank header, the frames' bytes, the index, then the real
 * header over the blank one. A frame goes in whole through addFrame, or in pieces between
 * beginFrame and endFrame. Each piece moves m_dataEnd on, and the index entries and the header are
 * worked out from it. finish comes last, after the final endFrame.
 */
#include "container/ContainerWriter.h"

#include "runtime/Exceptions.h"

#include <algorithm>
#include <array>

namespace zd::container {

ContainerWriter::ContainerWriter(const std::string &path, std::uint8_t frameRate)
    : m_file(path), m_frameRate(frameRate)
{
    // The data end and frame count are known only in finish, so zeros hold the header's place.
    const std::array<std::uint8_t, kHeaderSize> blank{};
    m_file.write(blank.data(), blank.size());
}

void ContainerWriter::beginFrame()
{
    if (m_entries.size() >= kMaxPlayableFrames)
        throw zd::Exception("too many frames: the index of a container holds at most " +
                            std::to_string(kMaxPlayableFrames));
    m_frameStart = m_dataEnd;
}

void ContainerWriter::appendToFrame(const void *data, std::size_t size)
{
    // Both limits are tested before the write, so a refused piece leaves m_dataEnd unmoved, though
    // earlier pieces of the frame are already written.
    if (m_dataEnd + size > kMaxDataEnd)
        throw zd::Exception("frame " + std::to_string(m_entries.size()) +
                            " does not fit: the frames of a container must end below 4 GiB");
    // The reader refuses a larger frame as a read error, so the container
    // would be written whole and then fail in the player.
    if (m_dataEnd - m_frameStart + size > kMaxFrameBytes)
        throw zd::Exception("frame " + std::to_string(m_entries.size()) + " is too large: the player reads at most " +
                            std::to_string(kMaxFrameBytes) + " bytes of a frame");
    m_file.write(data, size);
    m_dataEnd += size;
}

void ContainerWriter::endFrame()
{
    // Offsets count from kFrameDataStart, so a frame starting there gets 0. The limit on m_dataEnd
    // in appendToFrame keeps both casts from truncating.
    m_entries.push_back(IndexEntry{static_cast<std::uint32_t>(m_frameStart - kFrameDataStart),
                                   static_cast<std::uint32_t>(m_dataEnd - m_frameStart)});
}

void ContainerWriter::addFrame(const void *data, std::size_t size)
{
    beginFrame();
    appendToFrame(data, size);
    endFrame();
}

void ContainerWriter::finish(bool replace)
{
    // The index goes out in pieces, so a long recording's needs no second
    // copy of the entries in memory.
    constexpr std::size_t kEntriesAtOnce = 65536;
    std::vector<std::uint8_t> piece;
    // 100000 entries go out as 65536 and then 34464; with no frames nothing is written here.
    for (std::size_t first = 0; first < m_entries.size(); first += kEntriesAtOnce) {
        const std::size_t n = std::min(kEntriesAtOnce, m_entries.size() - first);
        piece.assign(n * kIndexEntrySize, 0);
        for (std::size_t i = 0; i < n; ++i)
            EncodeIndexEntry(m_entries[first + i], &piece[i * kIndexEntrySize]);
        m_file.write(piece.data(), piece.size());
    }

    // Writing the index does not move m_dataEnd, so it still marks where the frames end and the
    // index begins.
    const auto header = EncodeHeader(m_frameRate, static_cast<std::uint32_t>(m_dataEnd),
                                     static_cast<std::uint32_t>(m_entries.size()));
    m_file.writeAt(0, header.data(), header.size());
    m_file.commit(true, replace);
}

} // namespace zd::container
