#pragma once
// Every named bound of the container format, for the reader and the writer.
// Bounds on what a container may make the reader allocate. Every file is
// untrusted: these keep a hostile or broken one from costing more memory or
// time than a real video of that size would.

#include <cstddef>
#include <cstdint>

namespace zd::container {

// Largest picture the decoder accepts, in pixels (width x height as the frame's
// header declares them). 8192 x 5120 admits every 8K format in use (7680 x 4320
// UHD, 8192 x 4320 DCI) with room for 16:10; its RGB picture is 126 MB. A frame
// declaring more fails before any pixel buffer exists.
inline constexpr std::uint64_t kMaxFramePixels = 8192ull * 5120ull;

// Most scans a progressive frame may carry. Real encoders emit about ten; a
// stream with hundreds of tiny scans makes the decoder redo its work for each
// one, so such streams are refused as libjpeg-turbo's guidance recommends.
inline constexpr int kMaxProgressiveScans = 500;

// Work the scans of one frame may cost the decoder, as a multiple of one pass
// over every coefficient of every block. A scan costs, for each block of the
// components it covers, the coefficients of its spectral band plus
// kScanBlockOverhead for visiting the block at all, so a scan of one
// coefficient is not free. Encoders' progressions cost about 3 passes
// (libjpeg's simple progression, which cjpeg, jpegtran and ImageMagick use, and
// the usual custom scripts); even refining every bit of every coefficient from
// the deepest level that carries information for 8-bit samples costs only 12
// to 14.
// Each component has its own budget. A stream that repeats its refinement
// scans is refused from its scan headers, before the decoder allocates or
// decodes anything.
inline constexpr int kMaxDecodePasses = 16;
inline constexpr int kScanBlockOverhead = 8;

// Working memory libjpeg may take for one frame's whole-image buffers (the
// coefficients of a progressive frame: 6 bytes per pixel at 4:4:4, so about
// 252 MB for the largest picture above).
inline constexpr long kMaxDecoderMemory = 320l * 1024 * 1024;

// Largest index a container may declare: its 12 bytes per entry must fit a
// signed 32-bit size, so at most 178,956,970 entries, and so frames. Neither a
// count nor an index the file really holds decides an allocation: the reader
// reads entries in blocks as frames need them and keeps a bounded number of
// blocks (below), answering entries past what the file holds as zeros.
inline constexpr std::int64_t kMaxIndexBytes = 0x7FFFFFFF;
inline constexpr std::uint32_t kMaxIndexEntries = kMaxIndexBytes / 12;

// The reader's index blocks: entries are read 4,096 at a time (48 KB of the
// file, a few milliseconds of playing at any rate the format has), and at most
// 64 blocks, 2 MB, are kept, the least recently used going first.
inline constexpr std::uint32_t kIndexBlockEntries = 4096;
inline constexpr std::size_t kIndexCacheBlocks = 64;

// Largest frame the reader reads: four times the biggest 8K JPEG at top quality.
// A larger FrameSize is refused as a read error before any memory is taken.
inline constexpr std::uint32_t kMaxFrameBytes = 256u * 1024 * 1024;

// What a writer may put in one container. Frames are counted in 32 bits
// throughout, so the most frames a container can hold is what its index can
// declare:
inline constexpr std::uint32_t kMaxPlayableFrames = kMaxIndexEntries;
// Frame offsets and the index offset are 32-bit, so all of the data must end
// below 4 GiB (the index itself may run on past it).
inline constexpr std::uint64_t kMaxDataEnd = 0xFFFFFFFFull;

} // namespace zd::container
