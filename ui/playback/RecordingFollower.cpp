#include "ui/playback/RecordingFollower.h"

#include "ui/playback/Recording.h"

#include <exception>

namespace zd::playback {

std::vector<RecordingFollower::Refusal>
RecordingFollower::prepare(const Recording &list, int after,
                           const std::function<std::shared_ptr<SourceScan>(int)> &scanOf)
{
    std::vector<Refusal> refused;
    if (m_following)
        return refused;
    for (int i = list.nextPlayable(after, +1); i >= 0; i = list.nextPlayable(i + 1, +1)) {
        const std::string &path = list.files()[std::size_t(i)];
        Following following;
        following.index = i;
        following.path = path;
        following.opened = OpenSource(path, true, SourceUse::Play, scanOf(i));
        if (!following.opened.playable()) {
            refused.push_back({i, path, following.opened.refusal});
            continue;
        }
        std::vector<std::uint8_t> bytes;
        bool hasFrame = false;
        std::exception_ptr readError;
        {
            FrameSource &source = *following.opened.source;
            std::lock_guard lock(source.lock);
            try {
                hasFrame = source.reader.readDecodable(0, bytes);
            } catch (...) {
                readError = std::current_exception();
            }
        }
        if (readError) {
            // Its frame 0 cannot even be read: the join learns so, as it
            // would from a frame that failed to decode.
            Picture failed;
            failed.index = 0;
            failed.error = readError;
            following.picture = std::move(failed);
        } else {
            following.ticket = m_pipeline.decodeStill(0, std::move(bytes), hasFrame);
        }
        m_following = std::move(following);
        break;
    }
    return refused;
}

bool RecordingFollower::ready(std::chrono::milliseconds wait)
{
    if (!m_following)
        return false;
    if (m_following->picture)
        return true;
    if (wait.count() > 0 && !m_pipeline.waitStill(m_following->ticket, wait))
        return false;
    m_following->picture = m_pipeline.takeStill(m_following->ticket);
    return m_following->picture.has_value();
}

Following RecordingFollower::take()
{
    Following next = std::move(*m_following);
    m_following.reset();
    return next;
}

} // namespace zd::playback
