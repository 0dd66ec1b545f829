#pragma once
// A container opened for inspection through the player's own reader, but
// without the player's exclusive lock: info, verify, extract, unpack, bench and
// thumbnail work on a file the player is playing, and never keep a player out.
// Frames decode with the player's decoder and settings.
//
// The index is read as the player reads it: in blocks as frames need them,
// entries the file does not hold reading as zeros.

#include "container/Bitmap.h"
#include "container/JpegDecoder.h"
#include "container/KqcFormat.h"
#include "container/Reader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kqc {

class OpenedContainer {
public:
    // A file the reader would refuse throws RefusedInput with the reader's
    // reason ("<path>: not a .kqc container ..."); for a file whose header is
    // all zeros with a frame after it, as a recording cut off before its
    // header was written is, the reason adds that kqc repair recovers it.
    explicit OpenedContainer(const std::string &path);

    const std::string &path() const { return m_path; }
    std::int64_t fileSize() const { return m_reader.fileSize(); }
    const zd::container::ContainerHeader &header() const { return m_reader.header(); }

    // The number of frames the player plays: the header's count.
    std::uint32_t playableFrames() const;
    // How many of them have an entry in the file; the others have no data.
    std::uint32_t indexedFrames() const { return m_reader.storedEntries(); }
    // The reader's word on an index that looks missing or damaged, with the
    // advice to repair it; empty when it looks sound.
    const std::string &indexTrouble() const { return m_indexTrouble; }

    // Entry i; zeros past the header's count or past what the file holds.
    zd::container::IndexEntry entry(std::uint32_t i);
    // Entries [first, end) in order, in bounded memory (Reader::walkIndex):
    // for going through a whole index, however large.
    void walkIndex(std::uint32_t first, std::uint32_t end,
                   const std::function<bool(const zd::container::IndexStretch &)> &visit)
    {
        m_reader.walkIndex(first, end, visit);
    }

    // The stored bytes of frame i, at most the first `limit` of them. Throws
    // EReadError "Stream read error" when the frame runs past the end of the
    // file or is larger than the player reads; a FrameSize of 0 gives no bytes.
    void readFrame(std::uint32_t i, std::vector<std::uint8_t> &out, std::uint32_t limit = UINT32_MAX);

    // Decodes frame i as the player does (a FrameSize of 0 stands for the
    // whole file, which starts with the header: "JPEG error #53"). Warnings of
    // the decode are in decoder().warnings() afterwards.
    void decodeFrame(std::uint32_t i, zd::container::Bitmap &bitmap,
                     const zd::container::DecodeOptions &options = {});
    // decodeFrame in two steps, for a caller that looks at the bytes before
    // choosing how to decode them: loadFrame reads the bytes decodeFrame
    // would decode (valid until the next load), decodeLoaded decodes them.
    const std::vector<std::uint8_t> &loadFrame(std::uint32_t i);
    void decodeLoaded(zd::container::Bitmap &bitmap, const zd::container::DecodeOptions &options = {});
    const zd::container::JpegDecoder &decoder() const { return m_decoder; }

private:
    std::string m_path;
    zd::container::Reader m_reader;
    std::string m_indexTrouble;
    std::vector<std::uint8_t> m_frame;
    zd::container::JpegDecoder m_decoder;
};

// "JPEG error #51 (Corrupt JPEG data: ...)": the system's own text with
// libjpeg's wording beside it, or e.what() for every other error.
std::string DescribeError(const std::exception &e);

} // namespace kqc
