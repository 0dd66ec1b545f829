#pragma once
// When each frame of a play run is due. Frame n of a run (counted from 0) is due
// (n + 1) / rate seconds after the run began, so the first frame comes one
// period after Play, as it always has, and no rounding of a period to whole
// milliseconds ever adds up. A frame shown late moves the rest of the run
// back by its lateness: frames are never dropped to catch up, playback just
// runs slower while decoding cannot keep up. Times are nanoseconds of a
// monotonic clock that the caller supplies, so tests can run it by hand.

#include <cstdint>

namespace zd::playback {

class Timeline {
public:
    // A run starts now at `rate` frames per second (rate > 0).
    void start(std::int64_t nowNs, int rate);

    // The run goes on at a new rate; the next frame is due one new period after
    // now, as when a running timer's period is restarted.
    void changeRate(std::int64_t nowNs, int rate);

    // When the next frame of the run is due.
    std::int64_t nextDue() const;

    // The next frame was shown at nowNs. When that is later than its time by
    // more than a timer's ordinary jitter (kToleranceNs, or half a period when
    // that is longer), the rest of the run moves back by the difference and true
    // is returned: a late frame. Jitter below that is not carried forward, so
    // the run keeps its ideal times.
    bool shown(std::int64_t nowNs);

    static constexpr std::int64_t kToleranceNs = 4'000'000;

    int rate() const { return m_rate; }

private:
    std::int64_t m_originNs = 0;   // the run's start, after every lateness shift
    std::uint64_t m_shown = 0;     // frames of the run shown since m_originNs
    int m_rate = 1;
};

} // namespace zd::playback
