#include "TestPattern.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace kqc {

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

class Canvas {
public:
    explicit Canvas(zd::container::Bitmap &bitmap) : m_b(bitmap) {}

    void put(int x, int y, Rgb c)
    {
        if (x < 0 || y < 0 || x >= m_b.width || y >= m_b.height)
            return;
        std::uint8_t *p = m_b.pixels.data() + static_cast<std::size_t>(y) * m_b.stride + x * 3;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }

    void fillRect(int x, int y, int w, int h, Rgb c)
    {
        for (int yy = std::max(0, y); yy < std::min(m_b.height, y + h); ++yy)
            for (int xx = std::max(0, x); xx < std::min(m_b.width, x + w); ++xx)
                put(xx, yy, c);
    }

    void fillCircle(int cx, int cy, int radius, Rgb c)
    {
        for (int y = -radius; y <= radius; ++y)
            for (int x = -radius; x <= radius; ++x)
                if (x * x + y * y <= radius * radius)
                    put(cx + x, cy + y, c);
    }

private:
    zd::container::Bitmap &m_b;
};

// Seven-segment digits: bits a..g are top, top right, bottom right, bottom,
// bottom left, top left, middle.
constexpr std::uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

void drawDigit(Canvas &canvas, int x, int y, int w, int h, int digit, Rgb c)
{
    const int t = std::max(1, h / 9);
    const int half = h / 2;
    const std::uint8_t s = kSegments[digit];
    if (s & 0x01) canvas.fillRect(x, y, w, t, c);
    if (s & 0x02) canvas.fillRect(x + w - t, y, t, half + t / 2, c);
    if (s & 0x04) canvas.fillRect(x + w - t, y + half - t / 2, t, h - half + t / 2, c);
    if (s & 0x08) canvas.fillRect(x, y + h - t, w, t, c);
    if (s & 0x10) canvas.fillRect(x, y + half - t / 2, t, h - half + t / 2, c);
    if (s & 0x20) canvas.fillRect(x, y, t, half + t / 2, c);
    if (s & 0x40) canvas.fillRect(x, y + half - t / 2, w, t, c);
}

} // namespace

zd::container::Bitmap DrawTestPattern(int width, int height, unsigned frame, unsigned frameCount)
{
    zd::container::Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.format = zd::container::PixelFormat::Rgb24;
    bitmap.stride = width * 3;
    bitmap.pixels.assign(static_cast<std::size_t>(bitmap.stride) * height, 0);
    Canvas canvas(bitmap);

    // A dark vertical gradient shows banding and scaling artefacts at a glance.
    for (int y = 0; y < height; ++y) {
        const auto v = static_cast<std::uint8_t>(20 + 40 * y / std::max(1, height - 1));
        canvas.fillRect(0, y, width, 1, {v, static_cast<std::uint8_t>(v + 10), static_cast<std::uint8_t>(v + 30)});
    }

    // Colour bars along the top: a swapped channel shows immediately.
    const Rgb bars[] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                        {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
    const int barHeight = std::max(1, height / 10);
    for (int i = 0; i < 8; ++i)
        canvas.fillRect(i * width / 8, 0, (i + 1) * width / 8 - i * width / 8, barHeight, bars[i]);

    // Shapes whose positions depend on the frame number: a ball crossing the
    // picture on a wave and a square bouncing up and down at another pace.
    const double pi = std::acos(-1.0);
    const int span = std::max(1, height - barHeight);
    const int radius = std::max(1, std::min(width, height) / 12);
    const int ballX = static_cast<int>((frame % 100) * (width + 2 * radius) / 100) - radius;
    const int ballY = barHeight + span / 2 + static_cast<int>(span / 4 * std::sin(frame * 2 * pi / 50));
    canvas.fillCircle(ballX, ballY, radius, {250, 180, 40});

    const int side = std::max(1, std::min(width, height) / 8);
    const unsigned period = 60;
    const unsigned phase = frame % period;
    const unsigned tri = phase < period / 2 ? phase : period - phase;
    const int squareY = barHeight + static_cast<int>(tri * std::max(0, span - side) / (period / 2));
    canvas.fillRect(width - 2 * side, squareY, side, side, {60, 200, 120});

    // The frame number, centred and large enough to read on a thumbnail.
    const std::string digits = std::to_string(frame);
    const int digitH = std::max(5, height / 3);
    const int digitW = std::max(3, digitH / 2);
    const int gap = std::max(1, digitW / 4);
    const int textW = static_cast<int>(digits.size()) * (digitW + gap) - gap;
    int x = (width - textW) / 2;
    const int y = barHeight + (span - digitH) / 2;
    for (const char d : digits) {
        drawDigit(canvas, x + 2, y + 2, digitW, digitH, d - '0', {0, 0, 0}); // shadow
        drawDigit(canvas, x, y, digitW, digitH, d - '0', {255, 255, 255});
        x += digitW + gap;
    }

    // A bar along the bottom that grows to the full width on the last frame.
    const int progressH = std::max(1, height / 40);
    const int filled = frameCount > 1 ? static_cast<int>(std::uint64_t{frame} * width / (frameCount - 1)) : width;
    canvas.fillRect(0, height - progressH, filled, progressH, {220, 40, 40});
    return bitmap;
}

} // namespace kqc
