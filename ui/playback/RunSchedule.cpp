/*
 * Plans which slots of a run are decoded ahead, and accounts for the bytes of the pictures
 * waiting. After start, work goes out through handOut while hasWork allows, comes back through
 * finish, and leaves through take. Slots count upwards without wrapping, even in a loop; only
 * frameOfSlot maps them to frames. Each start, stop or effective restart changes the run number,
 * so late results of older work are refused.
 */
#include "ui/playback/RunSchedule.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <limits>

namespace zd::playback {

RunSchedule::RunSchedule(int depth, std::size_t queueBytes)
    : m_depth(std::max(1, depth)), m_queueBytes(queueBytes)
{
}

void RunSchedule::start(int firstSlot, int count, int loopFrom)
{
    m_active = true;
    ++m_run;
    const bool loops = loopFrom >= 0 && loopFrom < count;
    m_count = count;
    m_loopFrom = loops ? loopFrom : -1;
    // Without a loop, slot `count` is still handed out after the last frame, and shows frame 0.
    m_lastSlot = loops ? std::numeric_limits<int>::max() : std::max(count, firstSlot);
    m_nextSlot = firstSlot;
    m_takenUpTo = firstSlot;
    m_skipFloor = firstSlot;
    forgetReady();
}

bool RunSchedule::seed(std::size_t pictureBytes)
{
    if (!m_active || m_nextSlot >= m_count || m_nextSlot != m_takenUpTo || !m_ready.empty())
        return false;
    m_ready[m_nextSlot] = pictureBytes;
    m_readyBytes = pictureBytes;
    ++m_nextSlot;
    return true;
}

void RunSchedule::stop()
{
    m_active = false;
    ++m_run;
    forgetReady();
}

void RunSchedule::restart()
{
    if (!m_active)
        return;
    ++m_run;
    forgetReady();
    m_nextSlot = m_takenUpTo;
}

void RunSchedule::forgetReady()
{
    m_ready.clear();
    m_readyBytes = 0;
}

int RunSchedule::frameOfSlot(int slot) const
{
    if (slot < m_count)
        return slot;
    if (m_loopFrom < 0)
        return 0;
    // With 10 frames looping from 4, slot 10 gives frame 4, slot 15 frame 9, and slot 16 frame 4
    // again.
    return m_loopFrom + (slot - m_count) % (m_count - m_loopFrom);
}

bool RunSchedule::hasWork() const
{
    if (!m_active || m_nextSlot > m_lastSlot)
        return false;
    // Counted wide: a looping run's slots may come near the end of int.
    if (std::int64_t(m_nextSlot) >= std::int64_t(std::max(m_takenUpTo, m_skipFloor)) + m_depth)
        return false;
    // The next slot to be taken passes whatever the budget, or one oversized picture would stall
    // the run. Others must fit, with each picture in flight guessed to be as large as the last one
    // finished.
    return m_nextSlot == m_takenUpTo || m_readyBytes + std::size_t(m_inFlight + 1) * m_lastBytes <= m_queueBytes;
}

RunSchedule::Work RunSchedule::handOut()
{
    assert(hasWork());
    Work work{m_nextSlot, frameOfSlot(m_nextSlot), m_run};
    ++m_nextSlot;
    ++m_inFlight;
    return work;
}

bool RunSchedule::finish(const Work &work, std::optional<std::size_t> pictureBytes)
{
    assert(m_inFlight > 0);
    // Counted down before the staleness check, since work from older runs still counts as in
    // flight.
    m_inFlight = std::max(0, m_inFlight - 1);
    if (!pictureBytes || !m_active || work.run != m_run || work.slot < m_takenUpTo)
        return false;
    std::size_t &held = m_ready[work.slot];
    m_readyBytes = m_readyBytes - held + *pictureBytes;
    held = *pictureBytes;
    m_lastBytes = *pictureBytes;
    return true;
}

std::optional<int> RunSchedule::newestReady(int upTo) const
{
    const auto after = m_ready.upper_bound(upTo);
    if (after == m_ready.begin())
        return std::nullopt;
    return std::prev(after)->first;
}

bool RunSchedule::take(int slot)
{
    const auto it = m_ready.find(slot);
    if (it == m_ready.end())
        return false;
    const auto end = std::next(it);
    // Older pictures go with the one taken, so their bytes must be subtracted before the erase.
    for (auto gone = m_ready.begin(); gone != end; ++gone)
        m_readyBytes -= gone->second;
    m_ready.erase(m_ready.begin(), end);
    m_takenUpTo = std::max(m_takenUpTo, slot + 1);
    return true;
}

bool RunSchedule::skipAhead(int slot)
{
    // A run whose slots are all handed out has nothing left to skip: clamped
    // to the last slot, the next one would go back and decode it again.
    const int to = std::min(slot, m_lastSlot);
    if (!m_active || to <= m_nextSlot)
        return false;
    m_nextSlot = to;
    // Moves the depth window along: at depth 3, taken up to 5, a skip to 20 would otherwise leave
    // hasWork false.
    m_skipFloor = std::max(m_skipFloor, to);
    return true;
}

bool RunSchedule::neverProduced(int slot) const
{
    return !m_active || slot > m_lastSlot || slot < m_takenUpTo;
}

} // namespace zd::playback
