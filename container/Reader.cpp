#include "container/Reader.h"

#include "container/Limits.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include <algorithm>
#include <limits>
#include <new>

namespace zd::container {

struct Reader::Open {
    std::unique_ptr<zd::FileStream> file;
    std::vector<std::uint8_t> frameBytes; // getFrame's, kept for the next frame
    std::unique_ptr<JpegDecoder> decoder;
};

namespace {

const char *const kNoContainerOpen = "No container is open";

} // namespace

Reader::Reader() = default;
Reader::~Reader() = default;

std::int32_t Reader::open(const std::string &path, Lock lock)
{
    std::string streamError;
    std::int32_t result;
    try {
        result = openFile(path, lock);
    } catch (const zd::Exception &e) {
        streamError = e.what();
        result = -2;
    } catch (...) {
        result = -2;
    }
    m_refusal = result == 0 ? std::string() : explain(path, result, streamError);
    return result;
}

std::int32_t Reader::openFile(const std::string &path, Lock lock)
{
    // The new file is opened before an earlier open's is released, so a file
    // this reader still holds is refused like one held by anybody else; then
    // the earlier file (and its lock) is let go instead of leaked.
    auto opened = std::make_unique<Open>();
    std::unique_ptr<zd::FileStream> stream;
    try {
        stream = std::make_unique<zd::FileStream>(path, lock == Lock::Exclusive);
    } catch (...) {
        m_open = std::move(opened);
        throw;
    }
    opened->file = std::move(stream);
    m_open = std::move(opened);
    zd::FileStream &file = *m_open->file;

    // A short read leaves the rest of the header buffer as the last open left it.
    if (file.read(m_header.raw.data(), kHeaderSize) != kHeaderSize)
        return -2;
    const bool signatureMismatch = !m_header.signatureOk();

    m_indexCount = 0;
    std::vector<std::uint8_t>().swap(m_indexBytes);
    const std::int32_t count = m_header.frameCount();
    const std::int64_t indexSize = std::int64_t{kIndexEntrySize} * count;
    if (count < 0 || indexSize > kMaxIndexBytes)
        return -2;

    // Only what a frame number can reach, and only what the file holds, is read
    // and kept; the other entries read as zeros, exactly as a full index
    // allocated zeroed and read short would. A few bytes claiming millions of
    // frames thus cost no more memory than the entries that can be used.
    const std::int64_t reachable = std::int64_t{kIndexEntrySize} * std::min<std::int64_t>(count, kMaxIndexEntries);
    const std::int64_t indexOffset = m_header.indexOffset();
    const std::int64_t available = std::max<std::int64_t>(0, file.size() - indexOffset);
    const std::int64_t toRead = std::min(reachable, available);
    if (toRead > 0) {
        const std::int64_t wholeEntries = (toRead + kIndexEntrySize - 1) / kIndexEntrySize * kIndexEntrySize;
        m_indexBytes.assign(static_cast<std::size_t>(wholeEntries), 0);
        file.setPosition(indexOffset);
        file.read(m_indexBytes.data(), toRead);
    }
    m_indexCount = count;

    m_open->decoder = std::make_unique<JpegDecoder>();
    return signatureMismatch ? -1 : 0;
}

std::string Reader::explain(const std::string &path, std::int32_t result, const std::string &streamError) const
{
    if (result == -1)
        return path + ": not a container (it does not start with \"KQCAM\")";
    // The stream family's own text already names the file and the reason:
    // missing, a folder, no permission, or held by another program.
    if (!streamError.empty() && (!m_open || !m_open->file))
        return streamError;
    if (!m_open || !m_open->file)
        return path + ": the file could not be opened";
    const std::int64_t size = m_open->file->size();
    if (size < kHeaderSize)
        return path + ": not a container (" + std::to_string(size) + " bytes, shorter than the " +
               std::to_string(kHeaderSize) + "-byte header)";
    const std::int32_t count = m_header.frameCount();
    if (count < 0)
        return path + ": not a container (its frame count " + std::to_string(count) + " is negative)";
    if (std::int64_t{count} * kIndexEntrySize > kMaxIndexBytes)
        return path + ": its frame count " + std::to_string(count) + " is too large to index";
    if (!streamError.empty())
        return path + ": " + streamError;
    return path + ": the index of " + std::to_string(count) + " frames could not be loaded";
}

void Reader::close()
{
    m_open.reset();
}

bool Reader::isOpen() const
{
    return m_open && m_open->file && m_open->decoder;
}

std::uint16_t Reader::frameCount() const
{
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(m_header.frameCount()) & 0xFFFF);
}

std::uint16_t Reader::frameRate() const
{
    return m_header.frameRate();
}

std::int64_t Reader::fileSize() const
{
    return m_open && m_open->file ? m_open->file->size() : -1;
}

IndexEntry Reader::indexEntry(std::uint32_t i) const
{
    if (m_indexCount <= 0 || i >= static_cast<std::uint32_t>(m_indexCount))
        return {};
    const std::size_t at = static_cast<std::size_t>(i) * kIndexEntrySize;
    if (at >= m_indexBytes.size())
        return {};
    return ParseIndexEntry(m_indexBytes.data() + at);
}

namespace {

// Where frame data lies and whether the file holds all of it; a frame that runs
// past the end, or is larger than any real frame, is the same read error that
// copying it would end in, raised before anything is allocated for it.
std::int64_t CheckedFramePosition(zd::FileStream &file, const IndexEntry &entry)
{
    const std::int64_t position = entry.filePosition();
    const std::int64_t fileSize = file.size();
    if (entry.frameSize > kMaxFrameBytes || position > fileSize ||
        static_cast<std::int64_t>(entry.frameSize) > fileSize - position)
        throw zd::EReadError(zd::kStreamReadError);
    return position;
}

} // namespace

void Reader::readFrameData(std::uint32_t i, std::vector<std::uint8_t> &out, std::uint32_t limit)
{
    if (!isOpen())
        throw zd::EStreamError(kNoContainerOpen);
    const IndexEntry entry = indexEntry(i);
    if (entry.frameSize == 0) {
        out.clear();
        return;
    }
    const std::int64_t position = CheckedFramePosition(*m_open->file, entry);
    // Resized without emptying first: the bytes it keeps are read over, so
    // only a larger frame than the last one costs any clearing or allocation.
    try {
        out.resize(std::min(entry.frameSize, limit));
    } catch (const std::bad_alloc &) {
        throw zd::EStreamError(zd::kMemoryStreamError);
    }
    m_open->file->setPosition(position);
    m_open->file->readBuffer(out.data(), static_cast<std::int64_t>(out.size()));
}

bool Reader::readDecodable(std::uint16_t index, std::vector<std::uint8_t> &out)
{
    if (static_cast<std::int32_t>(index) >= m_indexCount)
        return false;
    if (!isOpen())
        throw zd::EStreamError(kNoContainerOpen);
    if (indexEntry(index).frameSize == 0) {
        out.assign(m_header.raw.begin(), m_header.raw.end());
        return true;
    }
    readFrameData(index, out);
    return true;
}

void Reader::getFrame(std::uint16_t index, Bitmap &bitmap, const DecodeOptions &options)
{
    // The bytes are read into the open file's buffer, kept for the next frame.
    // A FrameSize of 0 gives the header's bytes, which no decoder accepts as
    // JPEG: the answer the whole file would give, without copying the file.
    // readDecodable reads nothing, and so needs no buffer, unless a file is open.
    std::vector<std::uint8_t> none;
    std::vector<std::uint8_t> &bytes = m_open ? m_open->frameBytes : none;
    if (readDecodable(index, bytes))
        m_open->decoder->decode(bytes.data(), bytes.size(), bitmap, options);
}

} // namespace zd::container
