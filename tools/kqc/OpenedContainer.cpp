#include "OpenedContainer.h"

#include "CommandLine.h"

#include "container/KqcFormat.h"
#include "container/vread.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"

#include <limits>

namespace kqc {

OpenedContainer::OpenedContainer(const std::string &path) : m_path(path)
{
    vread::CloseContainer();
    const std::int32_t result = vread::OpenContainer(path);
    if (result != 0) {
        // A refused open may still hold the file (and its lock); the
        // explanation below opens the file again, so let go of it first.
        vread::CloseContainer();
        throw RefusedInput(ExplainRefusal(path, result));
    }
    try {
        // The reader holds the lock on its own descriptor; this second look is
        // only for the size and must not compete for that lock.
        zd::FileStream sizeProbe(path, false);
        m_fileSize = sizeProbe.size();
    } catch (const zd::Exception &) {
        m_fileSize = -1;
    }
}

OpenedContainer::~OpenedContainer()
{
    vread::CloseContainer();
}

std::uint16_t OpenedContainer::playableFrames() const
{
    return vread::GetFrameCount();
}

std::string ExplainRefusal(const std::string &path, std::int32_t result)
{
    if (result == -1)
        return path + ": not a container (it does not start with \"KQCAM\")";

    // OpenContainer folds every other failure into -2; repeat its steps with a
    // plain open to name the one that failed.
    try {
        zd::FileStream file(path);
        const std::int64_t size = file.size();
        if (size < vread::kHeaderSize)
            return path + ": not a container (" + std::to_string(size) + " bytes, shorter than the " +
                   std::to_string(vread::kHeaderSize) + "-byte header)";
        vread::ContainerHeader header;
        file.readBuffer(header.raw.data(), vread::kHeaderSize);
        const std::int32_t count = header.frameCount();
        if (count < 0)
            return path + ": not a container (its frame count " + std::to_string(count) + " is negative)";
        if (std::int64_t{count} * vread::kIndexEntrySize > std::numeric_limits<std::int32_t>::max())
            return path + ": its frame count " + std::to_string(count) + " is too large to index";
        return path + ": the index of " + std::to_string(count) + " frames could not be loaded";
    } catch (const zd::Exception &e) {
        // The stream family's own text already names the file and the reason:
        // missing, a folder, no permission, or held by another program.
        return e.what();
    }
}

} // namespace kqc
