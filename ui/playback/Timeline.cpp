#include "ui/playback/Timeline.h"

namespace zd::playback {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// Exact in 128 bits for any run and any rate.
std::int64_t Offset(std::uint64_t frames, std::int64_t num, std::int64_t den)
{
    return static_cast<std::int64_t>(static_cast<unsigned __int128>(frames) * kNsPerSecond *
                                     static_cast<std::uint64_t>(den) / static_cast<std::uint64_t>(num));
}

} // namespace

void Timeline::start(std::int64_t nowNs, std::int64_t num, std::int64_t den)
{
    m_num = num > 0 && den > 0 ? num : 1;
    m_den = num > 0 && den > 0 ? den : 1;
    m_originNs = nowNs;
    m_shown = 0;
}

std::uint64_t Timeline::dueBy(std::int64_t nowNs) const
{
    if (nowNs <= m_originNs)
        return 0;
    // Frame n is due at (n + 1) / rate: those with (n + 1) / rate <= elapsed.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(nowNs - m_originNs) *
                                      static_cast<std::uint64_t>(m_num) /
                                      (static_cast<unsigned __int128>(kNsPerSecond) * static_cast<std::uint64_t>(m_den)));
}

std::int64_t Timeline::nextDue() const
{
    return m_originNs + Offset(m_shown + 1, m_num, m_den);
}

bool Timeline::shown(std::int64_t nowNs)
{
    const std::int64_t due = nextDue();
    ++m_shown;
    const std::int64_t halfPeriod = Offset(1, m_num, m_den) / 2;
    if (nowNs - due <= (halfPeriod > kToleranceNs ? halfPeriod : kToleranceNs))
        return false;
    // The late frame counts as frame 0 of a new run that began one period
    // before it was shown.
    m_originNs = nowNs - Offset(1, m_num, m_den);
    m_shown = 1;
    return true;
}

} // namespace zd::playback
