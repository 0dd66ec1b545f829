#pragma once
// A one-line progress bar on stderr, drawn only when stderr is a terminal so
// that logs and pipes stay clean.

#include <chrono>
#include <cstdint>

namespace kqc {

class Progress {
public:
    explicit Progress(std::uint64_t total);
    ~Progress();

    void update(std::uint64_t done);
    // Wipes the bar so that a line printed next starts in column 0.
    void clear();

private:
    std::uint64_t m_total;
    bool m_enabled;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_lastDraw{};
};

} // namespace kqc
