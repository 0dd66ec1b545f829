/*
 * Reads one frame through a reader of its own, then decodes it from memory.
 */
#include "ui/playback/Background.h"

#include "container/Reader.h"
#include "runtime/Exceptions.h"

namespace zd::playback {

Picture DecodeFrameOf(const std::string &path, int index, QSize target, const std::atomic<bool> *cancel)
{
    std::vector<std::uint8_t> bytes;
    bool hasFrame = false;
    try {
        zd::container::Reader reader;
        const zd::container::OpenResult opened = reader.open(path, zd::container::Reader::Lock::Shared);
        if (!opened.opened())
            throw zd::Exception(opened.reason);
        hasFrame = reader.readDecodable(static_cast<std::uint32_t>(index), bytes);
    } catch (...) {
        // An exception must not escape into the pool thread running this as a job, so it travels
        // in the picture.
        Picture failed;
        failed.index = index;
        failed.error = std::current_exception();
        return failed;
    }
    // The reader's scope has ended, so decoding needs only bytes; hasFrame false is passed on, not
    // thrown.
    zd::container::JpegDecoder decoder;
    return DecodePipeline::Decode(decoder, index, bytes, hasFrame, target, cancel);
}

} // namespace zd::playback
