// The resampler that makes display pictures: filtered both ways, exact at its
// own size, the vector loops byte for byte the portable ones, and buffers
// shared only once a picture is let go.

#include "tests/support/KqcFixtures.h"
#include "ui/playback/Resampler.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <vector>

// Shrinking averages what it covers and enlarging interpolates: a one-pixel
// checkerboard halved becomes even grey (point sampling would keep black or
// white), a hard edge enlarged becomes a ramp (not a block), and flat colour
// stays exactly flat at any size.
TEST(Resampler, FiltersBothWays)
{
    QImage board(64, 64, QImage::Format_RGB888);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage half = zd::playback::Resample(board, QSize(32, 32));
    ASSERT_EQ(half.size(), QSize(32, 32));
    for (const QPoint p : {QPoint(5, 5), QPoint(16, 9), QPoint(30, 30)})
        EXPECT_NEAR(qRed(half.pixel(p)), 128, 8) << p.x() << "," << p.y();

    QImage edge(2, 1, QImage::Format_Grayscale8);
    edge.setPixel(0, 0, 0);
    edge.setPixel(1, 0, 255);
    const QImage wide = zd::playback::Resample(edge, QSize(40, 4));
    int between = 0, previous = -1;
    for (int x = 0; x < 40; ++x) {
        const int v = qRed(wide.pixel(x, 2));
        between += v > 20 && v < 235;
        EXPECT_GE(v, previous - 1) << "a ramp rises from black to white";
        previous = v;
    }
    EXPECT_GE(between, 10);

    QImage flat(37, 23, QImage::Format_RGB888);
    flat.fill(qRgb(12, 200, 99));
    for (const QSize size : {QSize(11, 7), QSize(37, 23), QSize(300, 101)}) {
        const QImage out = zd::playback::Resample(flat, size);
        for (const QPoint p : {QPoint(0, 0), QPoint(size.width() / 2, size.height() / 3),
                               QPoint(size.width() - 1, size.height() - 1)})
            EXPECT_EQ(out.pixel(p), qRgb(12, 200, 99));
    }
}

// A picture shown at its own size comes through pixel for pixel, in every
// form the decoder or the window hands over, rows with padding included; a
// 32-bit one is the same image, not a copy. Every picture comes out in the
// window's 32-bit form, opaque.
TEST(Resampler, OwnSizeIsExact)
{
    struct Case {
        QImage::Format format;
        QSize size;
    };
    const Case cases[] = {
        {QImage::Format_RGB888, {7, 5}},     // 21-byte rows padded to 24
        {QImage::Format_RGB888, {1, 1}},
        {QImage::Format_RGB888, {1920, 4}},  // a full-screen width: the vector loops and their tails
        {QImage::Format_Grayscale8, {13, 3}},
        {QImage::Format_RGB32, {9, 4}},
        {QImage::Format_ARGB32_Premultiplied, {5, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.size.width() << "x" << c.size.height());
        QImage in(c.size, c.format);
        unsigned seed = 12345;
        for (int y = 0; y < in.height(); ++y)
            for (int x = 0; x < in.width(); ++x) {
                seed = seed * 1103515245u + 12345u;
                const int v = int(seed >> 8);
                in.setPixel(x, y, c.format == QImage::Format_Grayscale8 ? qRgb(v & 255, v & 255, v & 255)
                                                                        : qRgb(v & 255, (v >> 8) & 255, (v >> 16) & 255));
            }
        const QImage out = zd::playback::Resample(in, c.size);
        ASSERT_EQ(out.size(), c.size);
        EXPECT_TRUE(out.format() == QImage::Format_ARGB32_Premultiplied || out.format() == c.format);
        int wrong = 0;
        for (int y = 0; y < in.height(); ++y)
            for (int x = 0; x < in.width(); ++x)
                wrong += out.pixel(x, y) != (in.pixel(x, y) | 0xff000000u);
        EXPECT_EQ(wrong, 0);
        if (c.format == QImage::Format_RGB32 || c.format == QImage::Format_ARGB32_Premultiplied) {
            EXPECT_EQ(out.cacheKey(), in.cacheKey());
        }
    }

    QImage board(40, 20, QImage::Format_RGB888);
    board.fill(qRgb(10, 20, 30));
    for (const QSize size : {QSize(40, 7), QSize(13, 20), QSize(80, 50), QSize(3, 2)}) {
        const QImage out = zd::playback::Resample(board, size);
        EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(out.pixel(size.width() - 1, size.height() - 1), qRgb(10, 20, 30));
    }
}

// Only one direction keeps its size: that one is copied and the other
// filtered as ever. A panorama shrunk into a window (its rows go first) and a
// tall strip come out as the two-pass filter makes them.
TEST(Resampler, OneAxisKeptOrEitherOrder)
{
    // Vertical stripes, each column its own grey: keeping the width and
    // changing the height must leave every column exactly its grey.
    QImage stripes(16, 9, QImage::Format_Grayscale8);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 16; ++x)
            stripes.setPixel(x, y, qRgb(x * 16, x * 16, x * 16));
    const QImage taller = zd::playback::Resample(stripes, QSize(16, 30));
    for (const int y : {0, 15, 29})
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(taller.pixel(x, y), qRgb(x * 16, x * 16, x * 16)) << x << "," << y;

    // Left half black, right half white, 512 x 4, into 8 x 16: the rows go
    // first. The halves stay black and white and the seam is a ramp.
    QImage wide(512, 4, QImage::Format_RGB888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 512; ++x)
            wide.setPixel(x, y, x < 256 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const QImage small = zd::playback::Resample(wide, QSize(8, 16));
    ASSERT_EQ(small.size(), QSize(8, 16));
    for (const int y : {0, 7, 15}) {
        EXPECT_EQ(small.pixel(0, y), qRgb(0, 0, 0));
        EXPECT_EQ(small.pixel(7, y), qRgb(255, 255, 255));
        EXPECT_LE(qRed(small.pixel(3, y)), qRed(small.pixel(4, y)));
    }
}

// A ramp enlarged stays the same ramp, sampled at the target pixels' centres:
// the enlarging filter reproduces a straight line exactly, so any pixel
// weighted with its neighbour's weights, read from the wrong place or stored
// in the wrong place shows here, in both directions and in the tails after
// the vector loops' groups of pixels.
TEST(Resampler, EnlargedRampStaysStraight)
{
    const QSize from(64, 48);
    QImage ramp(from, QImage::Format_RGB888);
    for (int y = 0; y < from.height(); ++y)
        for (int x = 0; x < from.width(); ++x)
            ramp.setPixel(x, y, qRgb(10 + 3 * x, 20 + 4 * y, 77));
    for (const QSize to : {QSize(157, 131), QSize(96, 72), QSize(1023, 49)}) {
        SCOPED_TRACE(testing::Message() << to.width() << "x" << to.height());
        const QImage out = zd::playback::Resample(ramp, to);
        ASSERT_EQ(out.size(), to);
        const double sx = double(from.width()) / to.width(), sy = double(from.height()) / to.height();
        int wrong = 0;
        for (int y = 0; y < to.height(); ++y)
            for (int x = 0; x < to.width(); ++x) {
                // Two source pixels from the edges the filter sees the whole line.
                const double cx = (x + 0.5) * sx - 0.5, cy = (y + 0.5) * sy - 0.5;
                if (cx < 2 || cx > from.width() - 3)
                    continue;
                const QRgb p = out.pixel(x, y);
                wrong += std::abs(qRed(p) - (10 + 3 * cx)) > 1 || qBlue(p) != 77 ||
                         (cy >= 2 && cy <= from.height() - 3 && std::abs(qGreen(p) - (20 + 4 * cy)) > 1);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The processor's 256-bit loops give the bytes of the portable ones in every
// shape they treat apart: target widths that leave a tail after groups of
// eight, sources narrower than the filter, one to eight taps and beyond
// (shrinking by up to 4 and more), both pass orders, each input format, and
// noise that drives the enlarging filter past black and white.
TEST(Resampler, VectorLoopsGiveThePortableBytes)
{
    struct Case {
        QImage::Format format;
        QSize from, to;
    };
    const Case cases[] = {
        {QImage::Format_RGB888, {1280, 72}, {1920, 108}},  // enlarging by 1.5, rows first
        {QImage::Format_RGB888, {37, 29}, {101, 67}},      // tails in both passes
        {QImage::Format_RGB888, {10, 11}, {13, 30}},       // rows too short for the 8-pixel widening
        {QImage::Format_Grayscale8, {3, 2}, {17, 9}},      // a source narrower than the filter
        {QImage::Format_RGB32, {200, 60}, {133, 41}},      // 32-bit source, shrinking by 1.5: 3 taps
        {QImage::Format_ARGB32_Premultiplied, {90, 90}, {23, 31}}, // shrinking by 3.9 and 2.9: 8 and 6 taps
        {QImage::Format_RGB888, {400, 300}, {45, 7}},      // shrinking by 8.9 and 43: the wide filters
        {QImage::Format_RGB888, {2000, 40}, {99, 80}},     // a panorama: rows first while shrinking
        {QImage::Format_RGB888, {64, 50}, {64, 77}},       // width kept
        {QImage::Format_Grayscale8, {61, 50}, {250, 50}},  // height kept
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.from.width() << "x" << c.from.height()
                                        << " to " << c.to.width() << "x" << c.to.height());
        QImage in(c.from, c.format);
        unsigned seed = 99;
        for (int y = 0; y < in.height(); ++y)
            for (int x = 0; x < in.width(); ++x) {
                seed = seed * 1103515245u + 12345u;
                in.setPixel(x, y, c.format == QImage::Format_Grayscale8 ? qRgb(seed >> 24, seed >> 24, seed >> 24)
                                                                        : (0xff000000u | (seed >> 8)));
            }
        zd::playback::SetWideVectorsAllowed(false);
        const QImage portable = zd::playback::Resample(in, c.to);
        zd::playback::SetWideVectorsAllowed(true);
        const QImage vector = zd::playback::Resample(in, c.to);
        ASSERT_EQ(vector.size(), c.to);
        EXPECT_TRUE(vector == portable);
    }
}

// Pictures share buffers only once let go: pictures still held (the one on
// screen, the ones waiting their turn) are never written over by the next,
// and the buffer of one let go serves the next picture of its size.
TEST(Resampler, HeldPicturesAreNeverWrittenOver)
{
    const QSize size(61, 47); // a size no other test makes
    QImage red(20, 20, QImage::Format_RGB888), blue(20, 20, QImage::Format_RGB888);
    red.fill(qRgb(255, 0, 0));
    blue.fill(qRgb(0, 0, 255));
    std::vector<QImage> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(zd::playback::Resample(i % 2 ? blue : red, size));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(held[std::size_t(i)].pixel(30, 20), i % 2 ? qRgb(0, 0, 255) : qRgb(255, 0, 0)) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_NE(held[std::size_t(i)].constBits(), held[std::size_t(j)].constBits());
    }
    const uchar *letGo = held[1].constBits();
    held[1] = QImage();
    const QImage next = zd::playback::Resample(red, size);
    EXPECT_EQ(next.constBits(), letGo);
    EXPECT_EQ(next.pixel(30, 20), qRgb(255, 0, 0));
    EXPECT_EQ(held[3].pixel(30, 20), qRgb(0, 0, 255));
}

// A huge picture's scratch space is given back after the next, smaller one:
// the buffers that stay with the thread must not keep the largest frame's
// size for the rest of the run.
TEST(Resampler, ScratchShrinksAfterALargeFrame)
{
    const QImage small(32, 32, QImage::Format_RGB888);
    (void)zd::playback::Resample(small, QSize(20, 20)); // the thread's buffers as they stay
    const std::size_t before = zdtest::HeapInUse();
    {
        QImage big(2000, 2000, QImage::Format_RGB888);
        big.fill(Qt::gray);
        ASSERT_FALSE(zd::playback::Resample(big, QSize(1999, 1900)).isNull());
    }
    (void)zd::playback::Resample(small, QSize(20, 20));
    const std::size_t after = zdtest::HeapInUse();
    EXPECT_LT(after, before + (1u << 20)) << "held after: " << (after - before) / 1024 << " KB";
}
