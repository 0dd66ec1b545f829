/*
 * Opens the next playable entry ahead of time and keeps it, with its frame 0, in a single slot
 * until the owner collects it. prepare() fills the slot, ready() moves the decoded picture into
 * it, and take() or reset() empties it; until then a further prepare() does nothing.
 */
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
            // The list is const here, so the refusal is not recorded in it: unless the owner marks
            // the entry, a later prepare() can try it again.
            refused.push_back({i, path, following.opened.refusal});
            continue;
        }
        StillBytes read = ReadStillBytes(*following.opened.source, 0, false);
        // A frame 0 that cannot even be read reaches the join as one that
        // failed to decode would.
        if (read.error)
            following.picture = FailedPicture(0, std::move(read.error));
        else
            following.ticket = m_pipeline.decodeStill(0, std::move(read.bytes), read.hasFrame);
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
    // Needs active() to be true. A moved-from optional still holds a value, so without the reset
    // below active() would stay true.
    Following next = std::move(*m_following);
    m_following.reset();
    return next;
}

} // namespace zd::playback
