#pragma once
// The frame reader: random access to the frames of one .kqc container at a
// time. Plain functions over one process-wide zd::container::Reader
// (container/Reader.h); one thread at a time. The container module's types
// live in zd::container; only these functions keep the facade's own name.
//
// Calling order: CloseContainer, OpenContainer; after a result of 0 any number
// of GetFrame / GetFrameCount / GetFrameRate; then CloseContainer.

#include "container/Bitmap.h"
#include "container/KqcFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vread {

// Opens the container at FileName (the full path, never cut). Result 0: opened;
// -1: the file was read but its first five bytes are not "KQCAM", while the
// rest of its header and its index would load (the file stays held until
// CloseContainer); -2: any other failure (missing, a folder, locked by another
// opener, shorter than 32 bytes, a negative frame count or one whose index
// would exceed 2^31 - 1 bytes). Never throws. Why a file was refused, in
// words, is what zd::container::Reader::open says. The file is held with an
// exclusive lock while open (other programs are refused; this process's own
// openers share it). The index is read in blocks as frames need them, never
// whole; entries beyond what the file holds read as zeros. A file or decoder
// left by an earlier open that was never closed is released, not leaked.
std::int32_t OpenContainer(const std::string &FileName);

// Releases the open file, the frame buffer and the decoder. Safe when closed.
void CloseContainer();

// The low 16 bits of the header's frame count, and the header's rate byte, of
// the last container opened (they survive CloseContainer).
std::uint16_t GetFrameCount();
std::uint16_t GetFrameRate();

// Decodes frame Index into bitmap. An Index at or beyond the header's full
// frame count returns at once and leaves bitmap alone. Throws EReadError
// "Stream read error" when the frame's data runs past the end of the file,
// (also for a FrameSize over kMaxFrameBytes, before reading it),
// EJPEG "JPEG error #<code>" when libjpeg rejects it (53 for a FrameSize of 0:
// that size stands for the whole file, which starts with the header, not with
// JPEG data; the file is not copied to find that out), EStreamError when memory
// runs out or when no container is open; on any failure bitmap keeps its
// picture and the reader stays usable.
void GetFrame(std::uint16_t Index, zd::container::Bitmap &bitmap);

// For tools: the header of the last container opened, and index entry i (all
// zeros for an entry the file does not reach or past the count). While closed,
// an entry comes from the blocks of the index the reader kept, or the call
// throws EStreamError "No container is open".
const zd::container::ContainerHeader &GetHeader();
zd::container::IndexEntry GetIndexEntry(std::uint32_t i);

// For tools: the raw bytes of frame i, read as GetFrame reads them (same
// errors; a FrameSize of 0 gives no bytes). Needs an open container.
void ReadFrameData(std::uint32_t i, std::vector<std::uint8_t> &out);

} // namespace vread
