#pragma once
// A few blocks of pixel memory let go, kept for the next picture of about
// their size. A fresh picture of a full screen's size is megabytes of fresh
// pages, and on a virtual machine the kernel's work to supply them costs more
// than the work done in them. As many blocks are kept as there are pictures
// live at once in a run (waiting, in flight, shown), so a steady run asks for
// none; a block far larger than the ones now asked for goes back, the whole
// stays within its bounds, and a new file starts with none.
// Blocks may be given from any thread.

#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace zd::playback {

template <typename Block>
class KeptBuffers {
public:
    struct Limits {
        std::size_t count = 2;                                         // blocks kept at most
        std::size_t totalBytes = std::numeric_limits<std::size_t>::max(); // their bytes together
        std::size_t largestBytes = std::numeric_limits<std::size_t>::max(); // a larger block is never kept
        std::size_t keepBytes = 0; // a block up to this size stays even when far larger than asked for
    };
    using SizeOf = std::size_t (*)(const Block &);

    KeptBuffers(Limits limits, SizeOf sizeOf) : m_limits(limits), m_sizeOf(sizeOf) {}

    // Keeps `block`; the oldest kept go when the bounds are passed.
    void give(Block block)
    {
        std::vector<Block> gone; // let go outside the lock
        const std::lock_guard lock(m_mutex);
        if (m_sizeOf(block) > m_limits.largestBytes) {
            gone.push_back(std::move(block));
            return;
        }
        m_kept.push_back(std::move(block));
        std::size_t held = 0;
        for (const Block &b : m_kept)
            held += m_sizeOf(b);
        while (m_kept.size() > m_limits.count || held > m_limits.totalBytes) {
            held -= m_sizeOf(m_kept.front());
            gone.push_back(std::move(m_kept.front()));
            m_kept.pop_front();
        }
    }

    // Gives back every block kept.
    void clear()
    {
        std::deque<Block> gone; // let go outside the lock
        const std::lock_guard lock(m_mutex);
        gone.swap(m_kept);
    }

    // A block of at least `bytes` and at most `bytes + slack`, if one is kept.
    // Blocks over twice `bytes` (and over keepBytes) go back meanwhile.
    std::optional<Block> take(std::size_t bytes, std::size_t slack = 0)
    {
        std::vector<Block> gone;
        std::optional<Block> found;
        const std::lock_guard lock(m_mutex);
        for (auto it = m_kept.begin(); it != m_kept.end();) {
            const std::size_t size = m_sizeOf(*it);
            if (!found && size >= bytes && size - bytes <= slack) {
                found = std::move(*it);
                it = m_kept.erase(it);
            } else if (size > m_limits.keepBytes && size > 2 * bytes) {
                gone.push_back(std::move(*it));
                it = m_kept.erase(it);
            } else {
                ++it;
            }
        }
        return found;
    }

private:
    const Limits m_limits;
    const SizeOf m_sizeOf;
    std::mutex m_mutex;
    std::deque<Block> m_kept;
};

} // namespace zd::playback
