#pragma once
// One open .kqc container: its header, its index and random access to its
// frames. The frame reader's plain functions (vread.h) are a facade over one
// process-wide Reader; the player's playback and kqc use instances of their own.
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

class Reader {
public:
    Reader();
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // How the file is held while open: the player holds it exclusively (a
    // second player is refused); inspection tools read beside it.
    enum class Lock { Exclusive, Shared };

    // Result 0: opened; -1: the file was read but does not start with "KQCAM"
    // (the file stays open until close()); -2: any other failure. Never throws.
    // An earlier open's file is released first. refusal() says why a result
    // was not 0.
    std::int32_t open(const std::string &path, Lock lock = Lock::Exclusive);
    void close();
    bool isOpen() const;

    // Why the last open did not return 0, in words a user can act on, naming
    // the file: "<path>: not a container (...)", or the stream family's own
    // "Cannot open file ..." text. Empty after an open that returned 0.
    const std::string &refusal() const { return m_refusal; }

    // The header of the last container opened; it survives close().
    const ContainerHeader &header() const { return m_header; }
    // The low 16 bits of the header's count, and its rate byte.
    std::uint16_t frameCount() const;
    std::uint16_t frameRate() const;
    // The file's size, or -1 when nothing is open.
    std::int64_t fileSize() const;

    // Index entry i: all zeros past the header's count, past the end of the
    // file, and from entry kMaxIndexEntries on (a 16-bit frame number reaches
    // no further, so no more is kept).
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
    bool readDecodable(std::uint16_t index, std::vector<std::uint8_t> &out);

    // Decodes frame index into bitmap; see vread::GetFrame for every result.
    void getFrame(std::uint16_t index, Bitmap &bitmap, const DecodeOptions &options = {});

private:
    struct Open;
    std::unique_ptr<Open> m_open; // file, frame buffer, decoder: made by open, released by close
    ContainerHeader m_header;
    std::int32_t m_indexCount = 0;         // entries the header declares
    std::vector<std::uint8_t> m_indexBytes; // the entries kept, padded to whole entries
    std::string m_refusal;

    std::int32_t openFile(const std::string &path, Lock lock);
    std::string explain(const std::string &path, std::int32_t result, const std::string &streamError) const;
};

} // namespace zd::container
