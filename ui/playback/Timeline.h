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
    // A run starts now at `rate` frames per second (rate > 0), or at
    // num / den frames per second.
    void start(std::int64_t nowNs, int rate) { start(nowNs, rate, 1); }
    void start(std::int64_t nowNs, std::int64_t num, std::int64_t den);

    // The run goes on at a new rate; the next frame is due one new period after
    // now, as when a running timer's period is restarted.
    void changeRate(std::int64_t nowNs, int rate) { start(nowNs, rate, 1); }
    void changeRate(std::int64_t nowNs, std::int64_t num, std::int64_t den) { start(nowNs, num, den); }

    // When the next frame of the run is due.
    std::int64_t nextDue() const;

    // The next frame was shown at nowNs. When that is later than its time by
    // more than a timer's ordinary jitter (kToleranceNs, or half a period when
    // that is longer), the rest of the run moves back by the difference and true
    // is returned: a late frame. Jitter below that is not carried forward, so
    // the run keeps its ideal times.
    bool shown(std::int64_t nowNs);

    // For a run that skips frames to keep its clock: how many frames of the
    // run are due by nowNs, and the run having shown (or skipped) up to
    // `frames` of them, without moving its times.
    std::uint64_t dueBy(std::int64_t nowNs) const;
    std::uint64_t shownCount() const { return m_shown; }
    void caughtUp(std::uint64_t frames) { m_shown = frames; }

    static constexpr std::int64_t kToleranceNs = 4'000'000;

    int rate() const { return int(m_num / m_den); }

private:
    std::int64_t m_originNs = 0;   // the run's start, after every lateness shift
    std::uint64_t m_shown = 0;     // frames of the run shown since m_originNs
    std::int64_t m_num = 1;        // the rate is m_num / m_den frames per second
    std::int64_t m_den = 1;
};

} // namespace zd::playback
