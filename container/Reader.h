#pragma once
// One open .kqc container: its header, its index and random access to its
// frames. The frame reader's plain functions (vread.h) are a facade over one
// process-wide Reader; the player's playback and kqc use instances of their own.
//
// Frames are counted and numbered in 32 bits: a recording of any length the
// format can index is read whole.
//
// Not thread-safe: one thread at a time, or a lock around every call.

#include "container/Bitmap.h"
#include "container/JpegDecoder.h"
#include "container/KqcFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zd::container {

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
        OutOfMemory,   // the index the file holds could not be allocated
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
    // What the frame reader's OpenContainer returns for this file: 0 opened;
    // -1 the signature is wrong but the rest of the header and the index would
    // load; -2 anything else.
    std::int32_t code = -2;

    bool opened() const { return outcome == Outcome::Opened; }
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
    // leaves nothing open (no file, no lock). Never throws.
    OpenResult open(const std::string &path, Lock lock = Lock::Exclusive);
    void close();
    bool isOpen() const;

    // The header of the last container opened, or whatever of it was read
    // before a refusal; it survives close().
    const ContainerHeader &header() const { return m_header; }
    // The frames of the last container opened (the header's count; 0 after a
    // refused open), and the header's rate byte.
    std::uint32_t frameCount() const;
    std::uint16_t frameRate() const;
    // How many index entries the file holds, from the first on (an index cut
    // off by the end of the file holds fewer than frameCount(); its last entry
    // may be partial). Frames from here to frameCount() have no data.
    std::uint32_t storedEntries() const;
    // The file's size, or -1 when nothing is open.
    std::int64_t fileSize() const;

    // Index entry i: all zeros past the header's count and past what the file
    // holds. Only the entries the file holds are kept in memory, so the index
    // costs no more memory than the file has bytes for it, whatever the count.
    IndexEntry indexEntry(std::uint32_t i) const;

    // The stored bytes of frame i, or at most the first `limit` of them. Throws
    // EReadError "Stream read error" when the frame runs past the end of the
    // file or exceeds kMaxFrameBytes (before anything is allocated for it),
    // EStreamError when nothing is open. A FrameSize of 0 gives no bytes.
    void readFrameData(std::uint32_t i, std::vector<std::uint8_t> &out, std::uint32_t limit = UINT32_MAX);

    // The bytes that getFrame would decode for frame index: false when the index
    // is past the header's count (there is nothing to decode, and getFrame
    // leaves the bitmap alone); for a FrameSize of 0, the header's own bytes.
    // Same errors as readFrameData.
    bool readDecodable(std::uint32_t index, std::vector<std::uint8_t> &out);

    // Decodes frame index into bitmap; see vread::GetFrame for every result.
    void getFrame(std::uint32_t index, Bitmap &bitmap, const DecodeOptions &options = {});

private:
    struct Open;
    std::unique_ptr<Open> m_open; // file, frame buffer, decoder: made by open, released by close
    ContainerHeader m_header;
    std::uint32_t m_indexCount = 0;         // entries the header declares
    std::vector<std::uint8_t> m_indexBytes; // the entries kept, padded to whole entries

    OpenResult openFile(const std::string &path, Lock lock);
    std::string describeIndexTrouble(const std::string &path);
};

} // namespace zd::container
