#pragma once
// How fast frames come: the speed bar's three speeds, or a factor of the file's
// rate beyond them (`{`, `}`, --speed), and whether a run skips frames to keep
// its clock. A value the playback owner asks; it knows nothing of files or runs.

#include <cstdint>
#include <optional>

namespace zd::playback {

// The three speeds of the speed bar.
enum class Speed { Slow = 1, Normal = 2, Double = 3 };

class SpeedPolicy {
public:
    // The playing rate at a speed (slow, the file's rate, double).
    static int SpeedRate(std::uint16_t fps, Speed speed);

    static constexpr double kMinFactor = 0.125;
    static constexpr double kMaxFactor = 16;

    Speed speed() const { return m_speed; }
    // The speed was set beyond the bar.
    bool beyondBar() const { return m_factor.has_value(); }

    // A speed of the bar; any factor is forgotten.
    void setSpeed(Speed speed);
    // The bar's speed delta steps away, within its three.
    Speed stepped(int delta) const;
    // factor times the file's rate, clamped to kMinFactor..kMaxFactor; the bar
    // shows the nearest of its speeds. 1 is the bar's normal speed. false (and
    // nothing changes) for a factor that is no positive number.
    bool setFactor(double factor);
    // The factor delta powers of two away from the present one (from a speed
    // of the bar, the nearest power of two is the starting point).
    double steppedFactor(int delta, std::uint16_t fps) const;

    // Frames per second at this speed for a file of fps frames per second.
    int rate(std::uint16_t fps) const;
    // The playing rate against the file's own.
    double factor(std::uint16_t fps) const;
    // A run's clock at this speed, as num / den frames per second: a factor's
    // rate is exact in thousandths, so 1/8 of 25 fps is 3.125, not 3.
    void clockRate(std::uint16_t fps, std::int64_t &num, std::int64_t &den) const;
    // Faster than the file's rate by a factor: frames the decoders cannot
    // make in time are skipped so that the clock stays true.
    bool skipping() const { return m_factor && *m_factor > 1; }

private:
    Speed m_speed = Speed::Normal;
    std::optional<double> m_factor;
};

} // namespace zd::playback
