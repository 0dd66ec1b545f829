/*
 * Holds one outcome at a time, either a decoder ticket or a ready-made failure, which take() hands
 * over once.
 */
#include "ui/playback/StillRequests.h"

namespace zd::playback {

void StillRequests::request(int frame, Kind kind, StillBytes read)
{
    m_kind = kind;
    m_failed.reset();
    m_ticket = 0;
    if (read.error)
        m_failed = FailedPicture(frame, std::move(read.error));
    else
        m_ticket = m_pipeline.decodeStill(frame, std::move(read.bytes), read.hasFrame);
}

void StillRequests::cancel()
{
    m_ticket = 0;
    m_failed.reset();
}

std::optional<Picture> StillRequests::take(std::chrono::milliseconds wait)
{
    if (m_failed) {
        std::optional<Picture> picture = std::move(m_failed);
        // A moved-from optional still holds a value, so without this pending() would stay true.
        m_failed.reset();
        return picture;
    }
    if (m_ticket == 0)
        return std::nullopt;
    // A timeout keeps the ticket, so a later take() can still collect the picture.
    if (wait.count() > 0 && !m_pipeline.waitStill(m_ticket, wait))
        return std::nullopt;
    std::optional<Picture> picture = m_pipeline.takeStill(m_ticket);
    if (picture)
        m_ticket = 0;
    return picture;
}

} // namespace zd::playback
