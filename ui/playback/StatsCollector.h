#pragma once
// The playback figures of a run of frames (--stats, the statistics overlay,
// benchmarks): what was shown, when, how late and how long each frame took to
// decode. The playback owner tells it what happened; it never asks back.

#include <QSize>

#include <cstdint>
#include <string>
#include <vector>

namespace zd::playback {

struct Stats {
    std::string file;        // the file loaded now (empty: none)
    QSize pictureSize;       // the frames' own size
    int decodeScale = 1;     // the DCT scale of the last frame shown
    int targetRate = 0;      // frames per second asked for
    std::uint64_t framesShown = 0;  // by ticks, in every play run since the figures began
    double seconds = 0;      // from the first frame shown by a tick to the last
    double fps = 0;          // frames shown per second of play
    std::uint64_t lateTicks = 0;    // ticks whose frame was not decoded in time
    std::uint64_t framesSkipped = 0; // passed over to keep the clock at a speed beyond decoding
    std::uint64_t filesSkipped = 0;  // entries of a list passed over as unplayable
    double decodeMsMedian = 0;  // over the latest 1024 frames
    int queued = 0;          // frames decoded and waiting
    int workers = 0;
};

class StatsCollector {
public:
    // A tick showed a frame at nowNs (a monotonic clock's nanoseconds).
    void shown(std::int64_t nowNs);
    // A tick found its frame not decoded yet.
    void late() { ++m_lateTicks; }
    // Frames passed over to keep a fast clock.
    void skipped(std::uint64_t frames) { m_framesSkipped += frames; }
    // A list entry passed over.
    void fileSkipped() { ++m_filesSkipped; }
    // A frame presented, and how long reading, decoding and resampling it took.
    void decoded(double ms);
    void reset();

    // The figures this collector keeps; the owner adds what it knows itself.
    Stats figures() const;

    // The decode-time median is taken over the latest frames, so a refresh
    // sorts a small fixed set however long playback has run.
    static constexpr std::size_t kDecodeSamples = 1024;

private:
    std::uint64_t m_framesShown = 0;
    std::uint64_t m_lateTicks = 0;
    std::uint64_t m_framesSkipped = 0;
    std::uint64_t m_filesSkipped = 0;
    std::int64_t m_firstShownNs = 0;
    std::int64_t m_lastShownNs = 0;
    std::vector<double> m_decodeMs; // the latest decode times, a ring once full
    std::uint64_t m_decodeSamplesSeen = 0;
};

} // namespace zd::playback
