#include "container/vread.h"

#include "container/JpegDecoder.h"
#include "container/Limits.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include <algorithm>
#include <memory>

namespace vread {

namespace {

struct ReaderState {
    // Made by OpenContainer, released by CloseContainer.
    std::unique_ptr<zd::FileStream> file;
    std::unique_ptr<zd::MemoryStream> frameBuffer;
    std::unique_ptr<JpegDecoder> decoder;

    // Survive CloseContainer, so the count and rate of the last container stay
    // answerable.
    ContainerHeader header;
    std::int32_t indexCount = 0;            // entries the header declares
    std::vector<std::uint8_t> indexBytes;   // the entries the file holds, padded to whole entries
};

ReaderState &state()
{
    static ReaderState s;
    return s;
}

const char *const kNoContainerOpen = "No container is open";

void requireOpen(const ReaderState &s)
{
    if (!s.file || !s.frameBuffer || !s.decoder)
        throw zd::EStreamError(kNoContainerOpen);
}

// Where frame data lies and whether the file holds all of it; a frame that runs
// past the end is the same read error that copying it would end in, raised
// before anything is allocated for it.
std::int64_t checkedFramePosition(ReaderState &s, const IndexEntry &entry)
{
    const std::int64_t position = entry.filePosition();
    const std::int64_t fileSize = s.file->size();
    if (position > fileSize || static_cast<std::int64_t>(entry.frameSize) > fileSize - position)
        throw zd::EReadError(zd::kStreamReadError);
    return position;
}

std::int32_t openContainer(const std::string &fileName)
{
    ReaderState &s = state();

    // Assigning releases a file left by an open that was never closed instead
    // of leaking it (and its lock).
    s.file = std::make_unique<zd::FileStream>(fileName);

    // A short read leaves the rest of the header buffer as the last open left it.
    if (s.file->read(s.header.raw.data(), kHeaderSize) != kHeaderSize)
        return -2;
    const bool signatureMismatch = !s.header.signatureOk();

    s.indexCount = 0;
    std::vector<std::uint8_t>().swap(s.indexBytes);
    const std::int32_t count = s.header.frameCount();
    const std::int64_t indexSize = std::int64_t{kIndexEntrySize} * count;
    if (count < 0 || indexSize > kMaxIndexBytes)
        return -2;

    // Only the part of the index that the file holds is read and kept; entries
    // past the end of the file read as zeros, exactly as if a full index had
    // been allocated zeroed and read short. A few bytes claiming millions of
    // frames thus cost no more memory than the file itself.
    const std::int64_t indexOffset = s.header.indexOffset();
    const std::int64_t fileSize = s.file->size();
    const std::int64_t available = std::max<std::int64_t>(0, fileSize - indexOffset);
    const std::int64_t toRead = std::min(indexSize, available);
    if (toRead > 0) {
        const std::int64_t wholeEntries = (toRead + kIndexEntrySize - 1) / kIndexEntrySize * kIndexEntrySize;
        s.indexBytes.assign(static_cast<std::size_t>(wholeEntries), 0);
        s.file->setPosition(indexOffset);
        s.file->read(s.indexBytes.data(), toRead);
    }
    s.indexCount = count;

    s.frameBuffer = std::make_unique<zd::MemoryStream>();
    s.decoder = std::make_unique<JpegDecoder>();
    return signatureMismatch ? -1 : 0;
}

} // namespace

std::int32_t OpenContainer(const std::string &FileName)
{
    try {
        return openContainer(FileName);
    } catch (...) {
        return -2;
    }
}

void CloseContainer()
{
    ReaderState &s = state();
    s.file.reset();
    s.frameBuffer.reset();
    s.decoder.reset();
}

std::uint16_t GetFrameCount()
{
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(state().header.frameCount()) & 0xFFFF);
}

std::uint16_t GetFrameRate()
{
    return state().header.frameRate();
}

const ContainerHeader &GetHeader()
{
    return state().header;
}

IndexEntry GetIndexEntry(std::uint32_t i)
{
    const ReaderState &s = state();
    if (s.indexCount <= 0 || i >= static_cast<std::uint32_t>(s.indexCount))
        return {};
    const std::size_t at = static_cast<std::size_t>(i) * kIndexEntrySize;
    if (at >= s.indexBytes.size())
        return {};
    return ParseIndexEntry(s.indexBytes.data() + at);
}

void GetFrame(std::uint16_t Index, Bitmap &bitmap)
{
    ReaderState &s = state();
    if (static_cast<std::int32_t>(Index) >= s.indexCount)
        return;
    requireOpen(s);
    const IndexEntry entry = GetIndexEntry(Index);

    if (entry.frameSize == 0) {
        // A size of 0 stands for the whole file, and the whole file starts with
        // the container header, which no decoder accepts as JPEG. Showing the
        // decoder the header alone gives the same answer without copying the
        // file into memory.
        s.decoder->decode(s.header.raw.data(), s.header.raw.size(), bitmap);
        return;
    }

    const std::int64_t position = checkedFramePosition(s, entry);
    // Sizing without emptying first keeps the allocation for the next frame.
    s.frameBuffer->setSize(entry.frameSize);
    s.file->setPosition(position);
    s.file->readBuffer(s.frameBuffer->data(), entry.frameSize);
    s.frameBuffer->setPosition(0);
    s.decoder->decode(s.frameBuffer->data(), static_cast<std::size_t>(entry.frameSize), bitmap);
}

void ReadFrameData(std::uint32_t i, std::vector<std::uint8_t> &out)
{
    ReaderState &s = state();
    requireOpen(s);
    const IndexEntry entry = GetIndexEntry(i);
    out.clear();
    if (entry.frameSize == 0)
        return;
    const std::int64_t position = checkedFramePosition(s, entry);
    out.resize(entry.frameSize);
    s.file->setPosition(position);
    s.file->readBuffer(out.data(), entry.frameSize);
}

} // namespace vread
