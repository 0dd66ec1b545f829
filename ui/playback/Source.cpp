#include "ui/playback/Source.h"

#include <exception>

namespace zd::playback {

OpenedSource OpenSource(const std::string &path, bool needFrames)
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
    opened.indexTrouble = result.indexTrouble;
    if (opened.rate == 0)
        opened.refusal = result.unplayable.empty() ? path + ": the frame rate is 0" : result.unplayable;
    else if (!result.indexTrouble.empty() && reader.storedEntries() == 0)
        opened.refusal = result.indexTrouble;
    else if (needFrames && opened.count == 0)
        opened.refusal = path + ": it holds no frames";
    if (!opened.playable())
        reader.close();
    return opened;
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
