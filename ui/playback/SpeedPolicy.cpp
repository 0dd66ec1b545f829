/*
 * Turns either a bar speed or a free factor into playing rates. When m_factor is set it decides
 * the rate, and m_speed then holds the bar speed nearest to it; setSpeed clears the factor, so the
 * bar speed governs again. The file's own rate is passed in on each call, since none is stored.
 */
#include "ui/playback/SpeedPolicy.h"

#include <algorithm>
#include <cmath>

namespace zd::playback {

int SpeedPolicy::SpeedRate(std::uint16_t fps, Speed speed)
{
    switch (speed) {
    case Speed::Slow: {
        // Extended precision, 0.3 as its nearest extended value and ties to
        // even: this reproduces the slow rates of existing installations
        // exactly (100 fps plays at 31, not 30).
        const long double slow = static_cast<long double>(fps) * 0.3L + 0.5L;
        return static_cast<int>(std::nearbyintl(slow));
    }
    case Speed::Double:
        return 2 * fps;
    case Speed::Normal:
        break;
    }
    return fps;
}

void SpeedPolicy::setSpeed(Speed speed)
{
    m_speed = speed;
    m_factor.reset();
}

Speed SpeedPolicy::stepped(int delta) const
{
    return Speed(std::clamp(int(m_speed) + delta, int(Speed::Slow), int(Speed::Double)));
}

bool SpeedPolicy::setFactor(double factor)
{
    // Negated so that NaN, for which the comparison is false, is refused too.
    if (!(factor > 0))
        return false;
    factor = std::clamp(factor, kMinFactor, kMaxFactor);
    if (factor == 1) {
        setSpeed(Speed::Normal);
        return true;
    }
    // The bar shows the nearest of its speeds, judged by ratio.
    m_speed = factor < std::sqrt(0.3) ? Speed::Slow : factor < std::sqrt(2.0) ? Speed::Normal : Speed::Double;
    m_factor = factor;
    return true;
}

double SpeedPolicy::steppedFactor(int delta, std::uint16_t fps) const
{
    // Slow at 25 fps is 8/25 = 0.32, whose log2 of -1.64 rounds to -2, so one step up gives 0.5.
    // The clamp to -3..4 matches kMinFactor and kMaxFactor.
    const int step = int(std::lround(std::log2(factor(fps))));
    return std::ldexp(1.0, std::clamp(step + delta, -3, 4));
}

int SpeedPolicy::rate(std::uint16_t fps) const
{
    return m_factor ? std::max(1, int(std::lround(fps * *m_factor))) : SpeedRate(fps, m_speed);
}

double SpeedPolicy::factor(std::uint16_t fps) const
{
    if (m_factor)
        return *m_factor;
    // A file rate of 0 cannot be divided by, so the nominal ratios below stand in.
    if (fps > 0)
        return double(SpeedRate(fps, m_speed)) / fps;
    static constexpr double kNominal[] = {0.3, 1.0, 2.0};
    return kNominal[int(m_speed) - 1];
}

void SpeedPolicy::clockRate(std::uint16_t fps, std::int64_t &num, std::int64_t &den) const
{
    if (m_factor) {
        num = std::max<std::int64_t>(1, std::llround(fps * *m_factor * 1000));
        den = 1000;
    } else {
        // With an fps of 0 the rate is 0 too; the floor keeps num positive.
        num = std::max(1, rate(fps));
        den = 1;
    }
}

} // namespace zd::playback
