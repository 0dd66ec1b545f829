#pragma once
// Writes a .kqc container front to back without holding its frames: the header
// slot first, each frame's bytes as they come, then the index, and finally the
// header. Ignored header and index bytes are zero. The file appears under its
// name only when finish() succeeds (see zd::OutputFile).

#include "container/KqcFormat.h"
#include "container/Limits.h"
#include "runtime/OutputFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zd::container {

class ContainerWriter {
public:
    ContainerWriter(const std::string &path, std::uint8_t frameRate);

    // A frame arrives in one piece or in several; the writer records its size
    // when it ends. Exceeding the limits (frames, data end, a frame's size that
    // the reader takes) throws zd::Exception naming the frame.
    void beginFrame();
    void appendToFrame(const void *data, std::size_t size);
    void endFrame();
    void addFrame(const void *data, std::size_t size);

    std::uint32_t frameCount() const { return static_cast<std::uint32_t>(m_entries.size()); }
    std::uint64_t dataBytes() const { return m_dataEnd - kFrameDataStart; }

    // Without replace, an OUT that appeared while writing is left alone and
    // finish() throws (see OutputFile::commit).
    void finish(bool replace = true);

private:
    zd::OutputFile m_file;
    std::uint8_t m_frameRate;
    std::vector<IndexEntry> m_entries;
    std::uint64_t m_dataEnd = kFrameDataStart;
    std::uint64_t m_frameStart = 0;
};

} // namespace zd::container
