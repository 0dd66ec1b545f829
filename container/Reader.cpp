#include "container/Reader.h"

#include "container/FrameScan.h"
#include "container/Limits.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>

namespace zd::container {

struct Reader::Open {
    std::unique_ptr<zd::FileStream> file;
    std::int64_t size = 0;                // at open: the index the file holds ends there
    std::vector<std::uint8_t> frameBytes; // getFrame's, kept for the next frame
    std::unique_ptr<JpegDecoder> decoder;
};

// What an open made of the index: its kind, and what was seen, without the
// path (empty when it is sound).
struct Reader::IndexVerdict {
    OpenResult::Index kind = OpenResult::Index::Sound;
    std::string trouble;
};

// What the reader knows of the last file's index, kept across close() for a
// reopen of the same unchanged file.
struct Reader::Index {
    struct Block {
        std::uint32_t number = 0;
        std::uint64_t lastUse = 0;
        std::vector<IndexEntry> entries;
    };

    bool known = false;         // identity names the file all this belongs to
    zd::FileIdentity identity;
    std::uint32_t count = 0;    // entries the header declares
    std::uint32_t offset = 0;   // where the header puts them
    std::uint32_t stored = 0;   // entries the file holds, the last one perhaps partial
    std::optional<IndexVerdict> verdict; // the open's, on the index
    std::vector<Block> blocks;
    std::size_t lastHit = 0;
    std::uint64_t uses = 0;
    std::shared_ptr<const ScannedIndex> scanned;

    Block *find(std::uint32_t number)
    {
        // Frames are mostly read in order, so the block of the last entry
        // usually holds the next one too.
        if (lastHit < blocks.size() && blocks[lastHit].number == number) {
            blocks[lastHit].lastUse = ++uses;
            return &blocks[lastHit];
        }
        for (std::size_t b = 0; b < blocks.size(); ++b)
            if (blocks[b].number == number) {
                lastHit = b;
                blocks[b].lastUse = ++uses;
                return &blocks[b];
            }
        return nullptr;
    }

    // A block to fill for `number`: a new one while there is room, else the
    // least recently used.
    Block &slotFor(std::uint32_t number)
    {
        if (blocks.size() < kIndexCacheBlocks) {
            blocks.emplace_back();
            lastHit = blocks.size() - 1;
        } else {
            lastHit = 0;
            for (std::size_t b = 1; b < blocks.size(); ++b)
                if (blocks[b].lastUse < blocks[lastHit].lastUse)
                    lastHit = b;
        }
        Block &block = blocks[lastHit];
        block.number = number;
        block.lastUse = ++uses;
        return block;
    }
};

namespace {

const char *const kNoContainerOpen = "No container is open";
const char *const kRepairAdvice = "; kqc repair can rebuild it from the frame data";

// How many entries an open looks at to judge the index: the first, the last and
// up to 16 spread between. Enough to catch an index that points at garbage,
// few enough that an open costs a handful of small reads whatever the index's
// size.
constexpr std::uint32_t kSampledEntries = 18;

// Entries walkIndex reads at once: 768 KB of the file.
constexpr std::uint32_t kWalkEntries = 65536;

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

} // namespace

Reader::Reader() : m_index(std::make_unique<Index>())
{
}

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
        *m_index = Index{};
    }
    return result;
}

OpenResult Reader::openFile(const std::string &path, Lock lock)
{
    using Outcome = OpenResult::Outcome;
    // The new file is opened before an earlier open's is released, so the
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

    const zd::FileIdentity identity = m_open->file->identity();
    const std::int64_t size = identity.size;
    m_open->size = size;
    // A short read leaves the rest of the header buffer as the last open left it.
    const std::int64_t got = readAt(0, m_header.raw.data(), kHeaderSize);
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

    // What was read of the index stays valid as long as the file is the same
    // and unchanged; the header is compared too, for a file rewritten within
    // one tick of the file system's clock.
    Index &index = *m_index;
    const std::uint32_t indexOffset = m_header.indexOffset();
    if (!index.known || index.identity != identity || index.count != static_cast<std::uint32_t>(count) ||
        index.offset != indexOffset) {
        index = Index{};
        index.known = true;
        index.identity = identity;
        index.count = static_cast<std::uint32_t>(count);
        index.offset = indexOffset;
        // Entries the file does not reach read as zeros, exactly as a full
        // index allocated zeroed and read short would.
        const std::int64_t available = std::max<std::int64_t>(0, size - indexOffset);
        index.stored = static_cast<std::uint32_t>(
            std::min<std::int64_t>(count, (available + kIndexEntrySize - 1) / kIndexEntrySize));
    }
    m_open->decoder = std::make_unique<JpegDecoder>();

    OpenResult result;
    result.outcome = Outcome::Opened;
    result.code = 0;
    if (m_header.frameRate() == 0)
        result.unplayable = path + ": its frame rate is 0 frames per second, so it cannot be played";
    if (!index.verdict)
        index.verdict = judgeIndex();
    if (index.verdict->kind != OpenResult::Index::Sound) {
        result.indexTrouble = path + ": " + index.verdict->trouble;
        result.index = index.verdict->kind;
    }
    return result;
}

std::int64_t Reader::readAt(std::int64_t position, void *buffer, std::int64_t count)
{
    zd::FileStream &file = *m_open->file;
    file.setPosition(position);
    const std::int64_t got = file.read(buffer, count);
    m_bytesRead += static_cast<std::uint64_t>(got);
    return got;
}

Reader::IndexVerdict Reader::judgeIndex()
{
    const Index &index = *m_index;
    const std::int64_t size = m_open->size;
    const std::uint32_t count = index.count;
    const std::int64_t indexOffset = index.offset;
    const auto missing = [](const std::string &seen) {
        return IndexVerdict{OpenResult::Index::Missing, "its index looks missing: " + seen + kRepairAdvice};
    };
    const auto damaged = [](const std::string &seen, OpenResult::Index kind = OpenResult::Index::Damaged) {
        return IndexVerdict{kind, "its index looks damaged: " + seen + kRepairAdvice};
    };
    if (count == 0) {
        // A container without frames ends with its header; bytes behind it
        // are most likely frames whose index was never written.
        if (size > kHeaderSize)
            return missing("the header counts no frames, but " + std::to_string(size - kHeaderSize) +
                           " bytes follow it");
        return {};
    }
    if (indexOffset < kHeaderSize)
        return missing("the header places it at byte " + std::to_string(indexOffset) + ", inside the header");
    if (indexOffset >= size)
        return missing("the header places it at byte " + std::to_string(indexOffset) + ", past the end of the file (" +
                       std::to_string(size) + " bytes)");
    const std::uint32_t stored = index.stored;
    if (stored < count || std::int64_t{kIndexEntrySize} * stored > size - indexOffset)
        return damaged("the file ends after " + std::to_string(size - indexOffset) + " of its " +
                           std::to_string(std::int64_t{kIndexEntrySize} * count) + " bytes",
                       OpenResult::Index::CutOff);

    // Each sampled entry is read by itself: a dozen bytes, not its block.
    const std::uint32_t samples = std::min(stored, kSampledEntries);
    std::vector<std::pair<std::uint32_t, IndexEntry>> sampled;
    std::uint32_t outside = 0;
    std::uint32_t firstOutside = 0;
    for (std::uint32_t k = 0; k < samples; ++k) {
        const std::uint32_t i =
            samples == 1 ? 0 : static_cast<std::uint32_t>(std::uint64_t{k} * (stored - 1) / (samples - 1));
        std::uint8_t bytes[kIndexEntrySize] = {};
        readAt(indexOffset + std::int64_t{kIndexEntrySize} * i, bytes, kIndexEntrySize);
        const IndexEntry entry = ParseIndexEntry(bytes);
        sampled.emplace_back(i, entry);
        // A frame that wraps into the header, runs past the end or has no
        // bytes (a size of 0 stands for the whole file) is not a frame.
        const std::int64_t position = entry.filePosition();
        if (entry.frameSize == 0 || position < kFrameDataStart || position + entry.frameSize > size) {
            if (outside++ == 0)
                firstOutside = i;
        }
    }
    if (outside > 0) {
        const std::string among = samples == stored ? "of its " + std::to_string(count) + " entries"
                                                    : "of " + std::to_string(samples) + " entries sampled from its " +
                                                          std::to_string(count);
        return damaged(std::to_string(outside) + " " + among + " point outside the frame data (the first is entry " +
                       std::to_string(firstOutside) + ")");
    }
    for (const auto &[i, entry] : sampled) {
        std::uint8_t start[2] = {};
        if (readAt(entry.filePosition(), start, 2) != 2 || start[0] != 0xFF || start[1] != 0xD8)
            return damaged("entry " + std::to_string(i) + " points at bytes that do not start a JPEG frame");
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
    return m_index->scanned ? m_index->scanned->count() : m_index->count;
}

std::uint32_t Reader::storedEntries() const
{
    return m_index->scanned ? m_index->scanned->count() : m_index->stored;
}

std::uint16_t Reader::frameRate() const
{
    return m_header.frameRate();
}

std::int64_t Reader::fileSize() const
{
    return m_open && m_open->file ? m_open->file->size() : -1;
}

IndexEntry Reader::indexEntry(std::uint32_t i)
{
    Index &index = *m_index;
    if (index.scanned)
        return i < index.scanned->count() ? index.scanned->entry(i) : IndexEntry{};
    if (i >= index.stored)
        return {};
    const std::uint32_t number = i / kIndexBlockEntries;
    if (const Index::Block *kept = index.find(number))
        return kept->entries[i % kIndexBlockEntries];
    if (!isOpen())
        throw zd::EStreamError(kNoContainerOpen);

    // The block's entries as far as the file held them at open; the rest,
    // and the missing bytes of a last partial entry, are zeros.
    const std::uint32_t first = number * kIndexBlockEntries;
    const std::uint32_t n = std::min(kIndexBlockEntries, index.stored - first);
    const std::int64_t position = index.offset + std::int64_t{kIndexEntrySize} * first;
    std::vector<std::uint8_t> raw(std::size_t{n} * kIndexEntrySize, 0);
    readAt(position, raw.data(), std::min<std::int64_t>(static_cast<std::int64_t>(raw.size()), m_open->size - position));
    Index::Block &block = index.slotFor(number);
    block.entries.resize(n);
    for (std::uint32_t k = 0; k < n; ++k)
        block.entries[k] = ParseIndexEntry(raw.data() + std::size_t{k} * kIndexEntrySize);
    return block.entries[i - first];
}

void Reader::walkIndex(std::uint32_t first, std::uint32_t end, const std::function<bool(const IndexStretch &)> &visit)
{
    end = std::min(end, frameCount());
    if (first >= end)
        return;
    Index &index = *m_index;
    std::vector<IndexEntry> entries;
    if (index.scanned) {
        for (std::uint32_t at = first; at < end;) {
            const std::uint32_t n = std::min(kWalkEntries, end - at);
            entries.resize(n);
            for (std::uint32_t k = 0; k < n; ++k)
                entries[k] = index.scanned->entry(at + k);
            if (!visit({at, n, entries.data()}))
                return;
            at += n;
        }
        return;
    }
    if (!isOpen())
        throw zd::EStreamError(kNoContainerOpen);
    zd::FileStream &file = *m_open->file;
    const std::uint32_t stored = std::min(index.stored, end);
    std::vector<std::uint8_t> raw;
    std::uint32_t at = first;
    while (at < stored) {
        const std::int64_t position = index.offset + std::int64_t{kIndexEntrySize} * at;
        // The entries before the file's next stored byte lie in a hole of a
        // sparse file: zeros, known without reading them.
        const std::int64_t data = file.dataFrom(position);
        const std::uint32_t zeros = static_cast<std::uint32_t>(
            std::min<std::int64_t>(stored - at, std::max<std::int64_t>(0, data - position) / kIndexEntrySize));
        if (zeros > 0) {
            if (!visit({at, zeros, nullptr}))
                return;
            at += zeros;
            continue;
        }
        const std::uint32_t n = std::min(kWalkEntries, stored - at);
        raw.assign(std::size_t{n} * kIndexEntrySize, 0);
        readAt(position, raw.data(), std::min<std::int64_t>(static_cast<std::int64_t>(raw.size()), m_open->size - position));
        entries.resize(n);
        for (std::uint32_t k = 0; k < n; ++k)
            entries[k] = ParseIndexEntry(raw.data() + std::size_t{k} * kIndexEntrySize);
        if (!visit({at, n, entries.data()}))
            return;
        at += n;
    }
    if (at < end)
        visit({at, end - at, nullptr});
}

void Reader::useScannedIndex(std::shared_ptr<const ScannedIndex> index)
{
    m_index->scanned = std::move(index);
}

bool Reader::usesScannedIndex() const
{
    return m_index->scanned != nullptr;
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
    const auto want = static_cast<std::int64_t>(out.size());
    if (readAt(position, out.data(), want) != want)
        throw zd::EReadError(zd::kStreamReadError);
}

bool Reader::readDecodable(std::uint32_t index, std::vector<std::uint8_t> &out)
{
    if (index >= frameCount())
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
