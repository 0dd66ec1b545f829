/*
 * Copies a run of stored frames one at a time from an open container to a writer, and builds on
 * that a cut that checks the range against the source before it creates the output.
 */
#include "container/Editing.h"

#include <vector>

namespace zd::container {

EEditCancelled::EEditCancelled() : zd::Exception("Cancelled") {}

void CopyFrames(Reader &source, std::uint32_t first, std::uint32_t end, ContainerWriter &out,
                EditProgress &progress)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = first; i < end; ++i) {
        // Checked outside the try below: EEditCancelled is itself a zd::Exception, so the catch
        // would turn it into a plain one and callers could not tell a cancel from a failure.
        if (progress.cancel && progress.cancel->load(std::memory_order_relaxed))
            throw EEditCancelled();
        try {
            source.readFrameData(i, bytes);
        } catch (const zd::Exception &e) {
            throw zd::Exception("frame " + std::to_string(i) + ": " + e.what());
        }
        // Left out of the try because the writer's limit errors already name the frame.
        out.addFrame(bytes.data(), bytes.size());
        ++progress.done;
        if (progress.report)
            progress.report(progress.done, progress.total);
    }
}

std::uint32_t CutClip(const std::string &inPath, std::uint32_t first, std::uint32_t end,
                      const std::string &outPath, EditProgress &progress, bool replace)
{
    Reader source;
    const OpenResult opened = source.open(inPath, Reader::Lock::Shared);
    if (!opened.opened())
        throw zd::EFOpenError(opened.reason);
    const std::uint32_t frames = source.frameCount();
    if (first >= end || end > frames)
        throw zd::Exception("frames " + std::to_string(first) + " to " + std::to_string(end) + " (end excluded) of " +
                            inPath + " are no piece of its " + std::to_string(frames) + " frames");
    ContainerWriter out(outPath, static_cast<std::uint8_t>(source.frameRate()));
    // A total set by the caller stands; otherwise a cut from 10 to 25 counts 15 frames, 10 to 24.
    if (progress.total == 0)
        progress.total = end - first;
    CopyFrames(source, first, end, out, progress);
    // The last progress report comes before this, so done reaching total does not yet mean the
    // file exists, and the cancel flag is no longer read.
    out.finish(replace);
    return end - first;
}

} // namespace zd::container
