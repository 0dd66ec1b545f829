#pragma once
// Lossless editing: frames are copied as the bytes they are stored as, never
// decoded or encoded again, so a piece cut from a clip shows exactly the
// pictures it showed there.
//
// Long copies report their progress and can be stopped: the caller's progress
// function is called after every frame (from the copying thread; keep it
// cheap), and a cancel flag that reads true stops the copy with
// EEditCancelled at the next frame. A copy that fails or is stopped leaves no
// file under the output's name (see ContainerWriter).

#include "container/ContainerWriter.h"
#include "container/Reader.h"
#include "runtime/Exceptions.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace zd::container {

// A copy stopped through its cancel flag.
class EEditCancelled : public zd::Exception {
public:
    EEditCancelled();
};

struct EditProgress {
    // Frames copied so far and in all; `total` is the caller's to set when
    // one job makes several copies (a join), `done` counts on across them.
    std::function<void(std::uint64_t done, std::uint64_t total)> report;
    const std::atomic<bool> *cancel = nullptr;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// Appends frames [first, end) of the open container `source` to `out`, in
// order. A frame whose entry points past the end of the file (or beyond what
// the reader reads) throws zd::Exception "frame N: <reason>"; a frame stored
// with a size of 0 is copied as one, and so plays as it did. The writer's own
// limits apply (see ContainerWriter).
void CopyFrames(Reader &source, std::uint32_t first, std::uint32_t end, ContainerWriter &out,
                EditProgress &progress);

// Writes frames [first, end) of the container at inPath to a new container at
// outPath with the same frame rate. first < end <= the number of frames the
// source plays, or zd::Exception. The source is read without the player's
// exclusive lock, so a clip can be cut while it plays. With replace false an
// outPath that appears during the copy is left alone and the cut fails.
// Returns the number of frames written.
std::uint32_t CutClip(const std::string &inPath, std::uint32_t first, std::uint32_t end,
                      const std::string &outPath, EditProgress &progress, bool replace = true);

} // namespace zd::container
