#pragma once
// Where the frames of a file are, found from the frames themselves: the JPEG
// images of its frame data walked in order with the one marker walker
// (JpegMarkers.h). The home of that question for the player, which reads a
// file whose index is missing or damaged by a scan while it runs, and for
// `kqc repair`, which writes a new index from one.

#include "container/KqcFormat.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zd::container {

// Frames found by walking a file's JPEG images in order, growing while a scan
// runs. One thread appends; any thread reads. Entries never move once appended.
// It holds at most kMaxPlayableFrames entries.
class ScannedIndex {
public:
    ScannedIndex();
    ~ScannedIndex();
    ScannedIndex(const ScannedIndex &) = delete;
    ScannedIndex &operator=(const ScannedIndex &) = delete;

    void append(const IndexEntry &entry);      // the scanning thread only; throws when full
    std::uint32_t count() const;               // frames found so far (acquire)
    IndexEntry entry(std::uint32_t i) const;   // i < count()
    void finish();                             // the scan is over (also after a cancel or an error)
    bool finished() const;
    std::uint64_t scannedBytes() const;        // how far into the file the scan has read
    void setScannedBytes(std::uint64_t bytes); // the scanning thread only

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Scans the file at path from the frame data's start (byte 32) to its end,
// appending each whole or cut-short JPEG image it finds as a frame (its offset
// from byte 32 and its size), with the one marker walker kqc repair uses
// (FrameScanner below). Opens its own read-only stream without a lock. Stops
// early when *cancel becomes true, and at the first image an index entry cannot
// address (data past 4 GiB) or when the index is full. Calls out.finish() on
// every path. Returns an empty text, or why the file could not be read.
std::string ScanFrames(const std::string &path, ScannedIndex &out, const std::atomic<bool> *cancel = nullptr);

// One JPEG image, or what starts like one, as a walk of frame data finds it.
struct FoundImage {
    enum class Kind {
        Whole,    // from FF D8 to its EOI
        CutShort, // another image starts inside it, or the file ends before its EOI
        Broken,   // a marker segment with a length below 2
        TooLarge, // no end within kMaxFrameBytes, the most the reader reads of a frame
    };
    Kind kind = Kind::Whole;
    std::uint64_t position = 0; // file offset of its first byte
    // Whole: its bytes up to and with its EOI. CutShort: up to where the next
    // image starts or the file ends. Broken, TooLarge: up to where the walk
    // stopped.
    std::uint64_t size = 0;
    // Whole and CutShort: its `size` bytes, valid until the scanner's next step.
    const std::uint8_t *bytes = nullptr;
};

// The frame data of a file read front to back in large blocks, through a window
// that holds the image being walked: each byte is read once, and a long
// recording never sits in memory (the window holds at most one frame the reader
// would read, plus a block). Images are looked for only in bytes that belong to
// no image, so markers inside an image are never taken for starts.
class FrameScanner {
public:
    // Opens path read-only without a lock and reads its first block. Throws
    // EFOpenError "Cannot open file "<path>". <system text>" when the system
    // refuses it, EFOpenError "<path>: not a regular file" for a folder, FIFO
    // or device, EReadError when the read fails.
    explicit FrameScanner(const std::string &path, const std::atomic<bool> *cancel = nullptr);
    ~FrameScanner();
    FrameScanner(const FrameScanner &) = delete;
    FrameScanner &operator=(const FrameScanner &) = delete;

    std::uint64_t fileSize() const;
    // The file's first bytes, its header when it is a container: 32 of them, or
    // all the file has when it is shorter.
    const std::vector<std::uint8_t> &head() const;

    // The next image from the frame data's start (byte 32) on: false at the end
    // of the file, or once the cancel flag is seen. Throws EReadError
    // "Stream read error. <system text>" when a read fails.
    bool next(FoundImage &image);
    // Where the walk stands: every byte before it lies in an image found or was
    // passed over.
    std::uint64_t position() const;
    // Bytes between images that start no image, so far.
    std::uint64_t passedOver() const;
    bool cancelled() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace zd::container
