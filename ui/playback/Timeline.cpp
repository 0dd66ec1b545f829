#include "ui/playback/Timeline.h"

namespace zd::playback {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// Exact in 64 bits for any run shorter than a few hundred years.
std::int64_t Offset(std::uint64_t frames, int rate)
{
    return static_cast<std::int64_t>(frames * kNsPerSecond / static_cast<std::uint64_t>(rate));
}

} // namespace

void Timeline::start(std::int64_t nowNs, int rate)
{
    m_rate = rate > 0 ? rate : 1;
    m_originNs = nowNs;
    m_shown = 0;
}

void Timeline::changeRate(std::int64_t nowNs, int rate)
{
    start(nowNs, rate);
}

std::int64_t Timeline::nextDue() const
{
    return m_originNs + Offset(m_shown + 1, m_rate);
}

bool Timeline::shown(std::int64_t nowNs)
{
    const std::int64_t due = nextDue();
    ++m_shown;
    const std::int64_t halfPeriod = Offset(1, m_rate) / 2;
    if (nowNs - due <= (halfPeriod > kToleranceNs ? halfPeriod : kToleranceNs))
        return false;
    // The late frame counts as frame 0 of a new run that began one period
    // before it was shown.
    m_originNs = nowNs - Offset(1, m_rate);
    m_shown = 1;
    return true;
}

} // namespace zd::playback
