/*
 * Gathers playback counts and decode times as they come and derives rates only in figures().
 */
#include "ui/playback/StatsCollector.h"

#include <algorithm>

namespace zd::playback {

void StatsCollector::shown(std::int64_t nowNs)
{
    if (m_framesShown == 0)
        m_firstShownNs = nowNs;
    m_lastShownNs = nowNs;
    ++m_framesShown;
}

void StatsCollector::decoded(double ms)
{
    // While filling, the size equals the samples seen, so sample 1025 lands on index 0, the
    // oldest.
    if (m_decodeMs.size() < kDecodeSamples)
        m_decodeMs.push_back(ms);
    else
        m_decodeMs[m_decodeSamplesSeen % kDecodeSamples] = ms;
    ++m_decodeSamplesSeen;
}

void StatsCollector::reset()
{
    *this = StatsCollector();
}

Stats StatsCollector::figures() const
{
    Stats s;
    s.framesShown = m_framesShown;
    s.seconds = double(m_lastShownNs - m_firstShownNs) / 1e9;
    // 26 frames in one second span 25 intervals, so 25 fps; one frame or none gives 0.
    s.fps = s.seconds > 0 ? double(m_framesShown - 1) / s.seconds : 0;
    s.lateTicks = m_lateTicks;
    s.framesSkipped = m_framesSkipped;
    s.filesSkipped = m_filesSkipped;
    if (!m_decodeMs.empty()) {
        // nth_element reorders its range, so a copy keeps the ring's order intact.
        std::vector<double> sorted = m_decodeMs;
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
        s.decodeMsMedian = sorted[sorted.size() / 2];
    }
    return s;
}

} // namespace zd::playback
