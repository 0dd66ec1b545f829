#pragma once
// One open .kqc container: its header, its index and random access to its
// frames. The frame reader's plain functions (vread.h) are a facade over one
// process-wide Reader; the player's playback and kqc use instances of their own.
//
// Frames are counted and numbered in 32 bits: a recording of any length the
// format can index is read whole.
//
// The index is never held whole: entries are read in blocks as frames need
// them, and a bounded number of blocks is kept (kIndexBlockEntries,
// kIndexCacheBlocks), so any file opens in the time and memory of its header.
// What was read of the index is kept across close() and a new open() of the
// same file while the file is unchanged (FileIdentity: device, inode, size,
// modification time): a reopen reads the header and nothing of the index.
// Opening another file, or the same one changed, forgets it.
//
// A file whose index is missing or damaged can be read by an index that a frame
// scan builds (FrameScan.h) while the scan still runs: useScannedIndex.
//
// Not thread-safe: one thread at a time, or a lock around every call. (An
// adopted ScannedIndex may grow meanwhile on its scanning thread.)

#include "container/Bitmap.h"
#include "container/JpegDecoder.h"
#include "container/KqcFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zd::container {

class ScannedIndex;

// What an open found. Every text names the file first ("<path>: ...") and is
// meant to be shown to a user as it stands.
struct OpenResult {
    enum class Outcome {
        Opened,
        Missing,       // no such file
        Folder,        // the path names a folder
        InUse,         // another opener holds the file's exclusive lock
        Denied,        // no permission to read it
        Unreadable,    // any other failure of the system to open or read it
        NotContainer,  // it does not start with "KQCAM" (an empty file included)
        HeaderCutOff,  // it starts like a container but ends inside the 32-byte header
        NegativeCount, // the header's frame count is negative
        IndexTooLarge, // 12 bytes for each frame counted would pass 2^31 - 1 bytes
        OutOfMemory,   // memory ran out while opening it
    };

    Outcome outcome = Outcome::Unreadable;
    // Why the file was not opened; empty when it was.
    std::string reason;
    // Opened, but a player cannot play it: why (a frame rate of 0 gives no
    // frame time). Empty when it can be played.
    std::string unplayable;
    // Opened, but its index looks missing or damaged (a count of 0 with frame
    // data behind the header, an index offset inside the header or past the
    // end, an index cut off by the end of the file, entries that point past the
    // end or at bytes that are no JPEG frame): what was seen, with the advice
    // that `kqc repair` can rebuild the index from the frames. Empty when the
    // index looks sound.
    std::string indexTrouble;
    // What kind of trouble that is. Missing: there is no index to speak of
    // (no count, or an offset inside the header or past the end); CutOff: the
    // file ends inside it, as a recording cut off while its index was being
    // written does. Both leave frames without entries, which only a scan of the
    // frames can find. Damaged: the entries are there but some sampled ones
    // lie; each frame they name fails when it is read, and the others read.
    enum class Index { Sound, Missing, CutOff, Damaged };
    Index index = Index::Sound;
    // What the frame reader's OpenContainer returns for this file: 0 opened;
    // -1 the signature is wrong but the rest of the header and the index would
    // load; -2 anything else.
    std::int32_t code = -2;

    bool opened() const { return outcome == Outcome::Opened; }
};

// A stretch of index entries as Reader::walkIndex hands it over: `count`
// entries from number `first`, in `entries`, or, when `entries` is null, all of
// them zeros (a hole of a sparse file, or entries the file does not reach),
// reported without being read or stored.
struct IndexStretch {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    const IndexEntry *entries = nullptr;
};

class Reader {
public:
    Reader();
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // How the file is held while open: the player holds it exclusively (a
    // second player is refused); inspection tools read beside it.
    enum class Lock { Exclusive, Shared };

    // Opens the container at path. The signature is checked first, so a file of
    // another kind is called "not a .kqc container" whatever its other bytes
    // hold. An earlier open's file is released in any case; a refused open
    // leaves nothing open (no file, no lock) and forgets what was read of the
    // last file's index. Never throws.
    //
    // Reads the header and the file's size. The index is judged by arithmetic
    // (its offset and size against the file's) and by a sample of its entries
    // (the first, the last and up to 16 spread between), each checked for
    // pointing inside the file at FF D8; a reopen of the unchanged file gives
    // the first open's verdict without reading anything of the index.
    OpenResult open(const std::string &path, Lock lock = Lock::Exclusive);
    // Lets go of the file; what was read of its index is kept.
    void close();
    bool isOpen() const;

    // The header of the last container opened, or whatever of it was read
    // before a refusal; it survives close().
    const ContainerHeader &header() const { return m_header; }
    // The frames of the last container opened (the header's count; 0 after a
    // refused open; an adopted scanned index's count so far), and the header's
    // rate byte.
    std::uint32_t frameCount() const;
    std::uint16_t frameRate() const;
    // How many index entries the file holds, from the first on, as its size at
    // open says (an index cut off by the end of the file holds fewer than
    // frameCount(); its last entry may be partial). Frames from here to
    // frameCount() have no data. With a scanned index, its count so far.
    std::uint32_t storedEntries() const;
    // The file's size, or -1 when nothing is open.
    std::int64_t fileSize() const;

    // Index entry i: all zeros past frameCount() and past what the file holds.
    // Reads the entry's block when it is not kept. While the file is closed it
    // answers from the blocks kept, or throws EStreamError "No container is
    // open".
    IndexEntry indexEntry(std::uint32_t i);

    // Entries [first, end) in order, for a caller that goes through all of
    // them (an index's total, a check of every frame): read in large pieces
    // past the kept blocks, holes of a sparse file skipped unread, in bounded
    // memory. visit returns false to stop the walk. Needs an open file (or an
    // adopted scanned index); EStreamError otherwise, EReadError when a read
    // fails.
    void walkIndex(std::uint32_t first, std::uint32_t end, const std::function<bool(const IndexStretch &)> &visit);

    // The stored bytes of frame i, or at most the first `limit` of them. Throws
    // EReadError "Stream read error" when the frame runs past the end of the
    // file or exceeds kMaxFrameBytes (before anything is allocated for it),
    // EStreamError when nothing is open. A FrameSize of 0 gives no bytes.
    void readFrameData(std::uint32_t i, std::vector<std::uint8_t> &out, std::uint32_t limit = UINT32_MAX);

    // The bytes that getFrame would decode for frame index: false when the index
    // is past frameCount() (there is nothing to decode, and getFrame leaves the
    // bitmap alone); for a FrameSize of 0, the header's own bytes. Same errors
    // as readFrameData.
    bool readDecodable(std::uint32_t index, std::vector<std::uint8_t> &out);

    // Decodes frame index into bitmap; see vread::GetFrame for every result.
    void getFrame(std::uint32_t index, Bitmap &bitmap, const DecodeOptions &options = {});

    // Reads the frames of the file last opened by `index` (which a frame scan of
    // that file fills, possibly still growing) instead of its stored index:
    // frameCount(), storedEntries() and indexEntry() follow the scan as it
    // goes. Kept across close() and a new open() of the same unchanged file;
    // dropped by opening another file or the same one changed, and by null.
    void useScannedIndex(std::shared_ptr<const ScannedIndex> index);
    bool usesScannedIndex() const;

    // Every byte this reader has read from files since it was made: headers,
    // index entries and frame data.
    std::uint64_t bytesRead() const { return m_bytesRead; }

private:
    struct Open;
    struct IndexVerdict;
    struct Index;
    std::unique_ptr<Open> m_open;   // file, frame buffer, decoder: made by open, released by close
    std::unique_ptr<Index> m_index; // what is known of the last file's index: kept across close
    ContainerHeader m_header;
    std::uint64_t m_bytesRead = 0;

    OpenResult openFile(const std::string &path, Lock lock);
    IndexVerdict judgeIndex();
    std::int64_t readAt(std::int64_t position, void *buffer, std::int64_t count);
};

} // namespace zd::container
