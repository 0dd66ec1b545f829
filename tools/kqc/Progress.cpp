/*
 * Redraws one stderr line in place: update() draws at most every 100 ms, except for the first and
 * the final count, and clear() or the destructor erases the line.
 */
#include "Progress.h"

#include <cstdio>
#include <string>

#include <unistd.h>

namespace kqc {

Progress::Progress(std::uint64_t total) : m_total(total), m_enabled(total > 0 && ::isatty(STDERR_FILENO) == 1)
{
}

Progress::~Progress()
{
    clear();
}

void Progress::update(std::uint64_t done)
{
    if (!m_enabled)
        return;
    // Redrawing on every frame would cost more than decoding small frames.
    const auto now = std::chrono::steady_clock::now();
    if (m_drawn && done < m_total && now - m_lastDraw < std::chrono::milliseconds(100))
        return;
    m_lastDraw = now;
    constexpr int kWidth = 40;
    // 125 of 250 gives 20 marks and 20 dots. done must not exceed m_total, or the number of dots
    // would turn negative.
    const int filled = static_cast<int>(done * kWidth / m_total);
    const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '.');
    std::fprintf(stderr, "\r[%s] %llu/%llu", bar.c_str(), static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(m_total));
    std::fflush(stderr);
    m_drawn = true;
}

void Progress::clear()
{
    if (!m_drawn)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_drawn = false;
}

} // namespace kqc
