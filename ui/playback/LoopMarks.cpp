/*
 * Two optional marks and a flag decide where a run ends and restarts; a complete pair of marks
 * outranks the whole-clip loop.
 */
#include "ui/playback/LoopMarks.h"

#include <algorithm>
#include <utility>

namespace zd::playback {

LoopMarks::Step LoopMarks::cycle(int here)
{
    if (m_a && m_b) {
        clear();
        return Step::Cleared;
    }
    if (!m_a) {
        m_a = here;
        return Step::SetA;
    }
    m_b = here;
    if (*m_b < *m_a)
        std::swap(*m_a, *m_b);
    return Step::SetB;
}

bool LoopMarks::clear()
{
    if (!m_a && !m_b)
        return false;
    m_a.reset();
    m_b.reset();
    return true;
}

bool LoopMarks::setLoopAll(bool loop)
{
    if (loop == m_loopAll)
        return false;
    m_loopAll = loop;
    return true;
}

void LoopMarks::runBounds(int count, int &end, int &loopFrom) const
{
    loopFrom = -1;
    if (loopsMarks()) {
        // `end` is exclusive and B is played too: marks 10 and 20 give 21, capped at `count`.
        end = std::min(*m_b + 1, count);
        loopFrom = *m_a;
    } else if (m_loopAll) {
        loopFrom = 0;
    }
    // With `end` 0, even frame 0 lies outside the run, so nothing loops.
    if (loopFrom >= end)
        loopFrom = -1;
}

} // namespace zd::playback
