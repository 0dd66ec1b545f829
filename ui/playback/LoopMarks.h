#pragma once
// The A-B marks and the whole-clip loop of the file shown: what `l` and
// `Shift+L` set, and the run they make. A value the playback owner keeps and
// asks; it knows nothing of runs or files.

#include <optional>

namespace zd::playback {

class LoopMarks {
public:
    // The first call sets A at `here`, the second sets B (the two in order),
    // the third clears both. What it did:
    enum class Step { SetA, SetB, Cleared };
    Step cycle(int here);
    // Forgets both marks; false when none was set.
    bool clear();
    // false when it was so already.
    bool setLoopAll(bool loop);

    std::optional<int> a() const { return m_a; }
    std::optional<int> b() const { return m_b; }
    bool loopsMarks() const { return m_a && m_b; }
    bool loopAll() const { return m_loopAll; }
    // A run loops: past its end it goes on from a frame of its own.
    bool loops() const { return loopsMarks() || m_loopAll; }

    // The run for a file of `count` frames that would end at `end`: where it
    // ends, and the frame it loops back to (-1: it does not loop).
    void runBounds(int count, int &end, int &loopFrom) const;

private:
    std::optional<int> m_a;
    std::optional<int> m_b;
    bool m_loopAll = false;
};

} // namespace zd::playback
