#include "ui/playback/Source.h"

#include <chrono>
#include <exception>

namespace zd::playback {

namespace {

// How long an open waits for a scan to find the first frame of a file whose
// index is lost: the first image lies at the start of the frame data, so only
// a disk that does not answer takes this long.
constexpr std::chrono::seconds kFirstFrameWait{5};

} // namespace

OpenedSource OpenSource(const std::string &path, bool needFrames, SourceUse use, std::shared_ptr<SourceScan> running)
{
    OpenedSource opened;
    opened.source = std::make_shared<FrameSource>();
    std::lock_guard lock(opened.source->lock);
    zd::container::Reader &reader = opened.source->reader;
    const zd::container::OpenResult result = reader.open(path);
    if (!result.opened()) {
        opened.refusal = result.reason.empty() ? path + ": cannot be opened" : result.reason;
        return opened;
    }
    opened.count = int(reader.frameCount());
    opened.rate = reader.frameRate();
    if (opened.rate == 0) {
        opened.refusal = result.unplayable.empty() ? path + ": the frame rate is 0" : result.unplayable;
    } else if (result.index == zd::container::OpenResult::Index::Missing ||
               result.index == zd::container::OpenResult::Index::CutOff) {
        // A recording cut off before its index was written, or while it was:
        // its frames are found from the frames themselves. (Entries that are
        // there but lie are each their own frame's error, as any bad frame.)
        opened.rebuilt = true;
        if (use == SourceUse::LookAt) {
            opened.count = 0;
        } else {
            opened.scan = running ? std::move(running) : std::make_shared<SourceScan>(path);
            opened.scan->waitForFirstFrame(kFirstFrameWait);
            reader.useScannedIndex(opened.scan->index());
            opened.count = int(reader.frameCount());
            if (opened.count == 0)
                opened.refusal = result.indexTrouble;
        }
    } else if (needFrames && opened.count == 0) {
        opened.refusal = path + ": it holds no frames";
    }
    if (!opened.playable())
        reader.close();
    return opened;
}

StillBytes ReadStillBytes(FrameSource &source, int frame, bool close)
{
    StillBytes read;
    std::lock_guard lock(source.lock);
    try {
        read.hasFrame = source.reader.readDecodable(static_cast<std::uint32_t>(frame), read.bytes);
    } catch (...) {
        read.error = std::current_exception();
    }
    if (close)
        source.reader.close();
    return read;
}

Picture FailedPicture(int frame, std::exception_ptr error)
{
    Picture picture;
    picture.index = frame;
    picture.error = std::move(error);
    return picture;
}

std::string FrameErrorText(const std::string &path, int frame, const std::string &what)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Ended as the error box ends a message: with a period after any text
    // whose last character sorts after it.
    std::string text = name + ", frame " + std::to_string(frame) + ": " + what;
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

} // namespace zd::playback
