#include "container/FrameScan.h"

#include "container/JpegMarkers.h"
#include "container/Limits.h"
#include "runtime/Exceptions.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd::container {

// ---- ScannedIndex ---------------------------------------------------------

namespace {

// Entries live in chunks that are allocated as the scan needs them and never
// move, so a reader may hold on to any entry while the scan appends. The table
// of chunks is made whole at the start (a pointer for each 16,384 frames the
// format can index, 87 KB) so that it never moves either.
constexpr std::uint32_t kChunkEntries = 16384;
constexpr std::uint32_t kChunks = (kMaxPlayableFrames + kChunkEntries - 1) / kChunkEntries;

} // namespace

struct ScannedIndex::State {
    std::array<std::unique_ptr<IndexEntry[]>, kChunks> chunks;
    std::atomic<std::uint32_t> count{0};
    std::atomic<bool> finished{false};
    std::atomic<std::uint64_t> scannedBytes{0};
};

ScannedIndex::ScannedIndex() : m_state(std::make_unique<State>())
{
}

ScannedIndex::~ScannedIndex() = default;

void ScannedIndex::append(const IndexEntry &entry)
{
    const std::uint32_t n = m_state->count.load(std::memory_order_relaxed);
    if (n >= kMaxPlayableFrames)
        throw zd::Exception("the index of a container holds at most " + std::to_string(kMaxPlayableFrames) +
                            " frames");
    std::unique_ptr<IndexEntry[]> &chunk = m_state->chunks[n / kChunkEntries];
    if (!chunk)
        chunk = std::make_unique<IndexEntry[]>(kChunkEntries);
    chunk[n % kChunkEntries] = entry;
    // Published after it is written: a reader that sees the count sees the entry.
    m_state->count.store(n + 1, std::memory_order_release);
}

std::uint32_t ScannedIndex::count() const
{
    return m_state->count.load(std::memory_order_acquire);
}

IndexEntry ScannedIndex::entry(std::uint32_t i) const
{
    return m_state->chunks[i / kChunkEntries][i % kChunkEntries];
}

void ScannedIndex::finish()
{
    m_state->finished.store(true, std::memory_order_release);
}

bool ScannedIndex::finished() const
{
    return m_state->finished.load(std::memory_order_acquire);
}

std::uint64_t ScannedIndex::scannedBytes() const
{
    return m_state->scannedBytes.load(std::memory_order_relaxed);
}

void ScannedIndex::setScannedBytes(std::uint64_t bytes)
{
    m_state->scannedBytes.store(bytes, std::memory_order_relaxed);
}

// ---- FrameScanner ---------------------------------------------------------

namespace {

// Read at once: large enough that the scan runs at the disk's pace, small
// enough that the first frame is found at once.
constexpr std::size_t kBlockBytes = 2u << 20;

// Thrown out of a read when the cancel flag is seen, and caught by next().
struct Cancelled {};

// The file read front to back through a window that holds the image being
// walked (from its first byte).
class Window {
public:
    Window(const std::string &path, const std::atomic<bool> *cancel) : m_cancel(cancel)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
            const int err = errno;
            if (m_fd >= 0)
                ::close(m_fd);
            throw zd::EFOpenError(zd::CannotOpenFileMessage(path, err), err);
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(m_fd);
            throw zd::EFOpenError(path + ": not a regular file");
        }
        m_fileSize = static_cast<std::uint64_t>(st.st_size);
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    ~Window() { ::close(m_fd); }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    std::uint64_t fileSize() const { return m_fileSize; }
    // File offset of data()[0], and the bytes in hand from there.
    std::uint64_t start() const { return m_start; }
    const std::uint8_t *data() const { return m_buffer.get() + m_head; }
    std::size_t size() const { return m_end - m_head; }
    std::uint64_t end() const { return m_start + size(); }

    // Forgets the bytes before file offset `at`. They leave memory when more
    // is read, so that the bytes kept move once per read and not per image.
    void dropBefore(std::uint64_t at)
    {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(at - m_start, size()));
        m_head += n;
        m_start += n;
    }

    // Reads on; false at the end of the file.
    bool readMore()
    {
        if (m_cancel && m_cancel->load(std::memory_order_relaxed))
            throw Cancelled{};
        const std::size_t kept = size();
        if (m_capacity - kept < kBlockBytes) {
            // Growing happens only while one image outgrows a block; the
            // buffer is never zeroed, as every byte in use is read into it.
            const std::size_t capacity = std::max(m_capacity * 2, kept + kBlockBytes);
            auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
            if (kept > 0)
                std::memcpy(grown.get(), data(), kept);
            m_buffer = std::move(grown);
            m_capacity = capacity;
        } else if (m_head > 0 && kept > 0) {
            std::memmove(m_buffer.get(), data(), kept);
        }
        m_head = 0;
        m_end = kept;
        ssize_t n;
        do
            n = ::read(m_fd, m_buffer.get() + m_end, kBlockBytes);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            throw zd::EReadError(std::string(zd::kStreamReadError) + ". " + std::strerror(errno));
        m_end += static_cast<std::size_t>(n);
        return n > 0;
    }

private:
    int m_fd = -1;
    const std::atomic<bool> *m_cancel;
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_start = 0; // file offset of the byte at m_head
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_head = 0; // bytes at the buffer's front already dropped
    std::size_t m_end = 0;  // bytes of the buffer read
};

// What the bytes at a position turned out to be.
struct Walked {
    enum Kind { Whole, CutShort, Broken, TooLarge, NoImage } kind;
    std::size_t size = 0; // bytes of the image (Whole), or up to where it stops
};

// Walks the image that starts at file offset `at` (in the window) with the one
// marker walker, reading on as it needs.
Walked WalkImage(Window &in, std::uint64_t at)
{
    JpegMarkerWalker walker;
    for (;;) {
        const std::size_t from = static_cast<std::size_t>(at - in.start());
        const std::size_t size = in.size() - from;
        switch (walker.next(in.data() + from, size)) {
        case JpegStep::Segment:
        case JpegStep::Standalone:
        case JpegStep::Stray: // damage the decoder reads past, as the player does
            continue;
        case JpegStep::BadLength:
            if (walker.done())
                return {Walked::Broken, walker.offset() + 2};
            continue;
        case JpegStep::End:
            return {Walked::Whole, walker.position()};
        case JpegStep::NextImage:
            return {Walked::CutShort, walker.offset()};
        case JpegStep::NeedMore:
            // No frame the player reads is larger: stop reading there.
            if (size > kMaxFrameBytes)
                return {Walked::TooLarge, size};
            if (!in.readMore())
                // A lone FF as the file's last byte starts no image.
                return {size < 2 ? Walked::NoImage : Walked::CutShort, size};
            continue;
        case JpegStep::NotJpeg:
            return {Walked::NoImage, 0};
        }
    }
}

// Where the next image may start at or after file offset `from`: its SOI
// marker. The file's end when there is none.
std::uint64_t NextStart(Window &in, std::uint64_t from)
{
    for (;;) {
        in.dropBefore(from);
        std::size_t i = static_cast<std::size_t>(from - in.start());
        while (i + 1 < in.size()) {
            const void *hit = std::memchr(in.data() + i, 0xFF, in.size() - i - 1);
            if (!hit)
                break;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t *>(hit) - in.data());
            if (in.data()[i + 1] == kJpegSoi)
                return in.start() + i;
            ++i;
        }
        // A last FF may start a marker with the next block.
        from = in.end() - (in.size() > 0 && in.data()[in.size() - 1] == 0xFF ? 1 : 0);
        if (!in.readMore())
            return in.fileSize();
    }
}

} // namespace

struct FrameScanner::State {
    State(const std::string &path, const std::atomic<bool> *cancel) : in(path, cancel) {}

    Window in;
    std::vector<std::uint8_t> head;
    std::uint64_t pos = kFrameDataStart;
    std::uint64_t passedOver = 0;
    const std::atomic<bool> *cancel = nullptr;
    bool cancelled = false;
};

FrameScanner::FrameScanner(const std::string &path, const std::atomic<bool> *cancel)
    : m_state(std::make_unique<State>(path, cancel))
{
    State &s = *m_state;
    s.cancel = cancel;
    try {
        s.in.readMore();
    } catch (const Cancelled &) {
        s.cancelled = true;
    }
    s.head.assign(s.in.data(), s.in.data() + std::min<std::size_t>(s.in.size(), kHeaderSize));
}

FrameScanner::~FrameScanner() = default;

std::uint64_t FrameScanner::fileSize() const
{
    return m_state->in.fileSize();
}

const std::vector<std::uint8_t> &FrameScanner::head() const
{
    return m_state->head;
}

std::uint64_t FrameScanner::position() const
{
    return std::min(m_state->pos, m_state->in.fileSize());
}

std::uint64_t FrameScanner::passedOver() const
{
    return m_state->passedOver;
}

bool FrameScanner::cancelled() const
{
    return m_state->cancelled;
}

bool FrameScanner::next(FoundImage &image)
{
    State &s = *m_state;
    Window &in = s.in;
    if (s.cancelled || (s.cancel && s.cancel->load(std::memory_order_relaxed))) {
        s.cancelled = true;
        return false;
    }
    try {
        while (s.pos < in.fileSize()) {
            in.dropBefore(s.pos);
            if (in.size() < 2 && !in.readMore() && in.size() == 0)
                break;
            const Walked walked = WalkImage(in, s.pos);
            if (walked.kind == Walked::NoImage) {
                const std::uint64_t next = std::max(s.pos + walked.size, NextStart(in, s.pos));
                s.passedOver += next - s.pos;
                s.pos = next;
                continue;
            }
            image = FoundImage{};
            image.position = s.pos;
            image.size = walked.size;
            switch (walked.kind) {
            case Walked::Whole:
            case Walked::CutShort:
                image.kind = walked.kind == Walked::Whole ? FoundImage::Kind::Whole : FoundImage::Kind::CutShort;
                image.bytes = in.data() + (s.pos - in.start());
                // A cut-short image ends where the next one starts.
                s.pos += walked.size;
                break;
            case Walked::Broken:
            case Walked::TooLarge:
                image.kind = walked.kind == Walked::Broken ? FoundImage::Kind::Broken : FoundImage::Kind::TooLarge;
                // After a broken or endless one the next start is searched for.
                s.pos = NextStart(in, s.pos + 2);
                break;
            case Walked::NoImage:
                break;
            }
            return true;
        }
    } catch (const Cancelled &) {
        s.cancelled = true;
    }
    return false;
}

// ---- ScanFrames -----------------------------------------------------------

std::string ScanFrames(const std::string &path, ScannedIndex &out, const std::atomic<bool> *cancel)
{
    std::string error;
    try {
        FrameScanner scanner(path, cancel);
        FoundImage image;
        while (scanner.next(image)) {
            if (image.kind == FoundImage::Kind::Whole || image.kind == FoundImage::Kind::CutShort) {
                // Frame offsets are 32-bit: an image further out has no entry,
                // and neither has any after it.
                if (image.position + image.size > kMaxDataEnd || out.count() >= kMaxPlayableFrames)
                    break;
                out.append(IndexEntry{static_cast<std::uint32_t>(image.position - kFrameDataStart),
                                      static_cast<std::uint32_t>(image.size)});
            }
            out.setScannedBytes(scanner.position());
        }
        out.setScannedBytes(scanner.position());
    } catch (const std::bad_alloc &) {
        error = path + ": out of memory while scanning its frames";
    } catch (const std::exception &e) {
        error = e.what();
    }
    out.finish();
    return error;
}

} // namespace zd::container
