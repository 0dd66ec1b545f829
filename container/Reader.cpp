#include "container/Reader.h"

#include "container/Limits.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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
const char *const kRepairAdvice = "; kqc repair can rebuild it from the frame data";

// How many frames an open looks at to see whether the index points at JPEG
// data: enough to catch an index that points at garbage, few enough that an
// open costs only a handful of two-byte reads.
constexpr std::uint32_t kSampledFrames = 16;

OpenResult Refused(OpenResult::Outcome outcome, std::string reason, std::int32_t code = -2)
{
    OpenResult result;
    result.outcome = outcome;
    result.reason = std::move(reason);
    result.code = code;
    return result;
}

// A file the system would not open, in words a user can act on.
OpenResult OpenFailure(const std::string &path, const zd::EFOpenError &error)
{
    using Outcome = OpenResult::Outcome;
    switch (error.systemError()) {
    case ENOENT:
    case ENOTDIR:
        return Refused(Outcome::Missing, path + ": no such file");
    case EISDIR:
        return Refused(Outcome::Folder, path + ": is a folder");
    case EBUSY:
        return Refused(Outcome::InUse, path + ": is in use by another program");
    case EACCES:
    case EPERM:
        return Refused(Outcome::Denied, path + ": permission denied");
    case 0:
        return Refused(Outcome::Unreadable, path + ": " + error.what());
    default:
        return Refused(Outcome::Unreadable, path + ": " + std::strerror(error.systemError()));
    }
}

std::int64_t WholeEntryBytes(std::int64_t bytes)
{
    return (bytes + kIndexEntrySize - 1) / kIndexEntrySize * kIndexEntrySize;
}

} // namespace

Reader::Reader() = default;
Reader::~Reader() = default;

OpenResult Reader::open(const std::string &path, Lock lock)
{
    OpenResult result;
    try {
        result = openFile(path, lock);
    } catch (const zd::EFOpenError &e) {
        result = OpenFailure(path, e);
    } catch (const std::bad_alloc &) {
        result = Refused(OpenResult::Outcome::OutOfMemory, path + ": out of memory while loading its index");
    } catch (const std::exception &e) {
        result = Refused(OpenResult::Outcome::Unreadable, path + ": " + e.what());
    } catch (...) {
        result = Refused(OpenResult::Outcome::Unreadable, path + ": the file could not be read");
    }
    if (!result.opened()) {
        m_open.reset();
        m_indexCount = 0;
        std::vector<std::uint8_t>().swap(m_indexBytes);
    }
    return result;
}

OpenResult Reader::openFile(const std::string &path, Lock lock)
{
    using Outcome = OpenResult::Outcome;
    m_indexCount = 0;
    std::vector<std::uint8_t>().swap(m_indexBytes);
    // The new file is opened before an earlier open's is released, so a file
    // this reader still holds is refused like one held by anybody else; the
    // earlier file (and its lock) is let go either way instead of leaked.
    std::unique_ptr<zd::FileStream> stream;
    try {
        stream = std::make_unique<zd::FileStream>(path, lock == Lock::Exclusive);
    } catch (...) {
        m_open.reset();
        throw;
    }
    m_open.reset();
    auto opened = std::make_unique<Open>();
    opened->file = std::move(stream);
    m_open = std::move(opened);
    zd::FileStream &file = *m_open->file;

    // A short read leaves the rest of the header buffer as the last open left it.
    const std::int64_t size = file.size();
    const std::int64_t got = file.read(m_header.raw.data(), kHeaderSize);
    if (got < std::min<std::int64_t>(size, kHeaderSize))
        return Refused(Outcome::Unreadable, path + ": the file could not be read");
    const bool headerWhole = got == kHeaderSize;
    const std::int32_t count = m_header.frameCount();
    const bool countUsable = count >= 0 && std::int64_t{kIndexEntrySize} * count <= kMaxIndexBytes;

    // The signature comes first: a file of another kind is no container, and
    // whatever its bytes 16 to 19 hold is no frame count worth reporting.
    if (got < static_cast<std::int64_t>(kSignature.size()) || !m_header.signatureOk()) {
        const std::int32_t code = headerWhole && countUsable ? -1 : -2;
        if (size == 0)
            return Refused(Outcome::NotContainer, path + ": not a .kqc container (the file is empty)", code);
        return Refused(Outcome::NotContainer, path + ": not a .kqc container (it does not start with \"KQCAM\")",
                       code);
    }
    if (!headerWhole)
        return Refused(Outcome::HeaderCutOff, path + ": its header is cut off: the file ends after " +
                                                  std::to_string(got) + " of its " + std::to_string(kHeaderSize) +
                                                  " bytes");
    if (count < 0)
        return Refused(Outcome::NegativeCount, path + ": its frame count " + std::to_string(count) + " is negative");
    if (!countUsable)
        return Refused(Outcome::IndexTooLarge, path + ": its frame count " + std::to_string(count) +
                                                   " is too large to index (at most " +
                                                   std::to_string(kMaxIndexEntries) + " frames)");

    // Only what the file holds is read and kept; the other entries read as
    // zeros, exactly as a full index allocated zeroed and read short would. A
    // few bytes claiming millions of frames thus cost no more memory than the
    // entries that are there.
    const std::int64_t indexOffset = m_header.indexOffset();
    const std::int64_t available = std::max<std::int64_t>(0, size - indexOffset);
    const std::int64_t toRead = std::min(std::int64_t{kIndexEntrySize} * count, available);
    if (toRead > 0) {
        m_indexBytes.assign(static_cast<std::size_t>(WholeEntryBytes(toRead)), 0);
        file.setPosition(indexOffset);
        const std::int64_t read = file.read(m_indexBytes.data(), toRead);
        m_indexBytes.resize(static_cast<std::size_t>(WholeEntryBytes(read)));
    }
    m_indexCount = static_cast<std::uint32_t>(count);
    m_open->decoder = std::make_unique<JpegDecoder>();

    OpenResult result;
    result.outcome = Outcome::Opened;
    result.code = 0;
    if (m_header.frameRate() == 0)
        result.unplayable = path + ": its frame rate is 0 frames per second, so it cannot be played";
    result.indexTrouble = describeIndexTrouble(path);
    return result;
}

std::string Reader::describeIndexTrouble(const std::string &path)
{
    zd::FileStream &file = *m_open->file;
    const std::int64_t size = file.size();
    const std::uint32_t count = m_indexCount;
    const std::int64_t indexOffset = m_header.indexOffset();
    const std::string missing = path + ": its index looks missing: ";
    const std::string damaged = path + ": its index looks damaged: ";
    if (count == 0) {
        // A container without frames ends with its header; bytes behind it
        // are most likely frames whose index was never written.
        if (size > kHeaderSize)
            return missing + "the header counts no frames, but " + std::to_string(size - kHeaderSize) +
                   " bytes follow it" + kRepairAdvice;
        return {};
    }
    if (indexOffset < kHeaderSize)
        return missing + "the header places it at byte " + std::to_string(indexOffset) + ", inside the header" +
               kRepairAdvice;
    if (indexOffset >= size)
        return missing + "the header places it at byte " + std::to_string(indexOffset) +
               ", past the end of the file (" + std::to_string(size) + " bytes)" + kRepairAdvice;
    const std::uint32_t stored = storedEntries();
    if (stored < count || static_cast<std::int64_t>(m_indexBytes.size()) > size - indexOffset)
        return damaged + "the file ends after " + std::to_string(size - indexOffset) + " of its " +
               std::to_string(std::int64_t{kIndexEntrySize} * count) + " bytes" + kRepairAdvice;

    std::uint32_t outside = 0;
    std::uint32_t firstOutside = 0;
    for (std::uint32_t i = 0; i < stored; ++i) {
        const IndexEntry entry = indexEntry(i);
        // A frame that wraps into the header, runs past the end or has no
        // bytes (a size of 0 stands for the whole file) is not a frame.
        const std::int64_t position = entry.filePosition();
        if (entry.frameSize == 0 || position < kFrameDataStart || position + entry.frameSize > size) {
            if (outside++ == 0)
                firstOutside = i;
        }
    }
    if (outside > 0)
        return damaged + std::to_string(outside) + " of its " + std::to_string(count) +
               " entries point outside the frame data (the first is entry " + std::to_string(firstOutside) + ")" +
               kRepairAdvice;

    const std::uint32_t samples = std::min(stored, kSampledFrames);
    for (std::uint32_t k = 0; k < samples; ++k) {
        const std::uint32_t i =
            samples == 1 ? 0 : static_cast<std::uint32_t>(std::uint64_t{k} * (stored - 1) / (samples - 1));
        std::uint8_t start[2] = {};
        file.setPosition(indexEntry(i).filePosition());
        if (file.read(start, 2) != 2 || start[0] != 0xFF || start[1] != 0xD8)
            return damaged + "entry " + std::to_string(i) + " points at bytes that do not start a JPEG frame" +
                   kRepairAdvice;
    }
    return {};
}

void Reader::close()
{
    m_open.reset();
}

bool Reader::isOpen() const
{
    return m_open && m_open->file && m_open->decoder;
}

std::uint32_t Reader::frameCount() const
{
    return m_indexCount;
}

std::uint32_t Reader::storedEntries() const
{
    return std::min<std::uint32_t>(m_indexCount, static_cast<std::uint32_t>(m_indexBytes.size() / kIndexEntrySize));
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
    if (i >= m_indexCount)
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

bool Reader::readDecodable(std::uint32_t index, std::vector<std::uint8_t> &out)
{
    if (index >= m_indexCount)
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

void Reader::getFrame(std::uint32_t index, Bitmap &bitmap, const DecodeOptions &options)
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
