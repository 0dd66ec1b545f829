// Paints the About picture (260 x 130, the inner area of the About panel) and
// writes it as a JPEG. It is made at build time, so the tree holds the recipe
// rather than a binary, and the build seals the result for the player.

#include "container/JpegEncoder.h"
#include "runtime/OutputFile.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 260;
constexpr int kHeight = 130;

// 5 x 7 glyphs, one string of five '#'/'.' cells per row.
struct Glyph {
    char ch;
    const char *rows[7];
};

constexpr Glyph kGlyphs[] = {
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {'d', {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"}},
    {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
};

struct Canvas {
    zd::container::Bitmap bitmap;

    void put(int x, int y, int r, int g, int b)
    {
        if (x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height)
            return;
        std::uint8_t *p = bitmap.pixels.data() + y * bitmap.stride + x * 3;
        p[0] = static_cast<std::uint8_t>(r);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(b);
    }

    // Text at (x, y), each glyph cell scale pixels square, one cell between glyphs.
    void text(const std::string &s, int x, int y, int scale, int r, int g, int b)
    {
        for (const char c : s) {
            for (const Glyph &glyph : kGlyphs) {
                if (glyph.ch != c)
                    continue;
                for (int row = 0; row < 7; ++row)
                    for (int col = 0; col < 5; ++col)
                        if (glyph.rows[row][col] == '#')
                            for (int dy = 0; dy < scale; ++dy)
                                for (int dx = 0; dx < scale; ++dx)
                                    put(x + col * scale + dx, y + row * scale + dy, r, g, b);
            }
            x += 6 * scale;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: MakeAboutPicture OUT.jpg\n", stderr);
        return 2;
    }
    Canvas canvas;
    canvas.bitmap.width = kWidth;
    canvas.bitmap.height = kHeight;
    canvas.bitmap.format = zd::container::PixelFormat::Rgb24;
    canvas.bitmap.stride = kWidth * 3;
    canvas.bitmap.pixels.assign(static_cast<std::size_t>(kWidth * kHeight * 3), 0);

    // A diagonal gradient from night blue to teal.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int t = (x * 255 / kWidth + y * 255 / kHeight) / 2;
            canvas.put(x, y, 10 + t / 8, 30 + t / 2, 80 + t / 3);
        }

    // A play triangle on the left, pointing right.
    for (int y = 30; y < 100; ++y) {
        const int half = y < 65 ? y - 30 : 99 - y;
        for (int x = 18; x < 18 + half; ++x)
            canvas.put(x, y, 250, 200, 60);
    }

    canvas.text("ZoDuduzo", 62, 34, 4, 255, 255, 255);
    canvas.text("V1.1", 62, 78, 2, 220, 235, 255);

    try {
        const std::vector<std::uint8_t> jpeg = zd::container::EncodeJpeg(canvas.bitmap, 88);
        // A failed run leaves no half-written picture for the next build to seal.
        zd::OutputFile out(argv[1]);
        out.write(jpeg.data(), jpeg.size());
        out.commit();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "MakeAboutPicture: %s\n", e.what());
        return 1;
    }
    return 0;
}
