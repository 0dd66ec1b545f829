// The playback engine beneath the window: the timeline that decides when each
// frame is due, the resampler that makes display pictures, and the decode
// pipeline as the window drives it: decodes running ahead, decodes that are
// stuck, and commands that arrive meanwhile.

#include "tests/ui/UiTestSupport.h"

#include "app/Options.h"
#include "ui/playback/BitmapImage.h"
#include "ui/playback/DecodePipeline.h"
#include "ui/playback/KeptBuffers.h"
#include "ui/playback/Resampler.h"
#include "ui/playback/Timeline.h"

#include "ui/commands/Command.h"
#include "ui/commands/ErrorBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <sched.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace zdtest;
using zd::playback::Timeline;
using zdtest::TempFile;

namespace {

constexpr std::int64_t kMs = 1'000'000;

} // namespace

// 1000 frames at rates that do not divide 1000, with a timer that can only wait
// whole milliseconds and fires up to 1 ms late: the last frame still comes at
// its ideal time, and no frame is ever counted late. With the old whole-
// millisecond period, 60 fps ran at 62.5 and 144 at 166.7.
TEST(Timeline, NoDriftOverAThousandFrames)
{
    for (const int rate : {60, 144, 255, 510, 25}) {
        SCOPED_TRACE(rate);
        Timeline t;
        std::int64_t now = 123 * kMs;
        const std::int64_t began = now;
        t.start(now, rate);
        int late = 0;
        for (int n = 0; n < 1000; ++n) {
            // The timer waits the rounded remainder, then fires 0..1 ms late.
            const std::int64_t wait = std::max<std::int64_t>(0, (t.nextDue() - now + kMs / 2) / kMs * kMs);
            now += wait + (n % 3) * kMs / 2;
            late += t.shown(now) ? 1 : 0;
        }
        EXPECT_EQ(late, 0);
        const std::int64_t ideal = began + 1000ll * 1'000'000'000 / rate;
        EXPECT_LE(std::abs(now - ideal), 2 * kMs) << "drift " << (now - ideal) / 1e6 << " ms";
    }
}

// A frame shown late moves the rest of the run back by its lateness: the
// frames after it keep their spacing (no burst to catch up, none dropped).
TEST(Timeline, LateFrameShiftsTheRestOfTheRun)
{
    Timeline t;
    t.start(0, 50); // 20 ms a frame
    EXPECT_EQ(t.nextDue(), 20 * kMs);
    EXPECT_FALSE(t.shown(20 * kMs));
    EXPECT_TRUE(t.shown(140 * kMs)); // due at 40, shown 100 ms late
    EXPECT_EQ(t.nextDue(), 160 * kMs);
    EXPECT_FALSE(t.shown(160 * kMs));
    t.changeRate(170 * kMs, 100); // a new speed: one new period from now
    EXPECT_EQ(t.nextDue(), 180 * kMs);
}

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

// The decode scale for each frame and area: the smallest DCT-scaled picture
// that covers the area in both directions, and for a panorama (far wider or
// taller than the area) a further scale by its long side.
TEST(DecodePipeline, DisplayScaleFollowsTheArea)
{
    struct Case {
        QSize frame, area;
        int denom;
    };
    const Case cases[] = {
        {{3840, 2160}, {1920, 1080}, 2}, // full-screen 4K: exactly 1/2
        {{3840, 2160}, {2560, 1440}, 1},
        {{3840, 2160}, {630, 354}, 4},
        {{1920, 1080}, {1920, 1080}, 1},
        {{1920, 1080}, {1014, 602}, 1},
        {{1920, 1080}, {630, 354}, 2},
        {{1919, 1079}, {960, 540}, 2},   // libjpeg rounds up: 1/2 is 960 x 540
        {{1919, 1079}, {961, 540}, 1},
        {{320, 180}, {630, 354}, 1},
        {{8192, 5120}, {630, 354}, 8},
        {{65500, 640}, {630, 354}, 8},   // a panorama: by its width
        {{65500, 640}, {1014, 602}, 8},
        {{65500, 640}, {1920, 1080}, 4},
        {{640, 65500}, {630, 354}, 8},   // and a tall strip by its height
        {{1440, 1080}, {630, 354}, 2},   // 4:3 into 16:9 is no panorama
        {{16, 16}, {0, 0}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zd::playback::DecodePipeline::DisplayScale(c.frame, c.area), c.denom)
            << c.frame.width() << "x" << c.frame.height() << " on " << c.area.width() << "x" << c.area.height();
}

// Decoded at the area's own size, a frame needs no resampling: the display
// picture is the decoded one widened to 32 bits, and it is the source too (no
// second picture). A panorama is decoded small and comes out right.
TEST(DecodePipeline, DecodeAtTheSizeShown)
{
    zd::container::JpegDecoder decoder;
    const zdtest::Bytes frame = zdtest::SolidRgbJpeg(64, 32, 30, 200, 30);
    const zd::playback::Picture half =
        zd::playback::DecodePipeline::Decode(decoder, 0, frame, true, QSize(32, 16));
    ASSERT_FALSE(half.error);
    EXPECT_EQ(half.scaleDenom, 2);
    EXPECT_EQ(half.display.size(), QSize(32, 16));
    // Opaque 32-bit words, as the decoder made them: the window paints them as
    // they are.
    EXPECT_EQ(half.display.format(), QImage::Format_RGB32);
    EXPECT_EQ(qAlpha(half.display.pixel(5, 5)), 255);
    EXPECT_TRUE(zdtest::Near(QColor(half.display.pixel(5, 5)), zdtest::Rgb{30, 200, 30}, 6));
    EXPECT_EQ(half.source.cacheKey(), half.display.cacheKey());

    const zdtest::Bytes panorama = zdtest::SolidRgbJpeg(2048, 16, 200, 30, 30);
    const zd::playback::Picture wide =
        zd::playback::DecodePipeline::Decode(decoder, 0, panorama, true, QSize(64, 16));
    ASSERT_FALSE(wide.error);
    EXPECT_EQ(wide.fullSize, QSize(2048, 16));
    EXPECT_EQ(wide.scaleDenom, 4);
    EXPECT_LE(wide.source.width(), 512);
    ASSERT_EQ(wide.display.size(), QSize(64, 16));
    EXPECT_TRUE(zdtest::Near(QColor(wide.display.pixel(32, 8)), zdtest::Rgb{200, 30, 30}, 6));

    // An exact-pixel job (no display size) keeps the decoded picture as it is.
    const zd::playback::Picture exact = zd::playback::DecodePipeline::Decode(decoder, 0, frame, true, QSize());
    EXPECT_EQ(exact.scaleDenom, 1);
    EXPECT_EQ(exact.source.size(), QSize(64, 32));
    EXPECT_EQ(exact.display.cacheKey(), exact.source.cacheKey());
}

// The keeper of let-go blocks stays within its bounds, letting the oldest go
// first, gives a block only within the slack asked for, and gives back blocks
// far larger than the ones now asked for, and all of them when cleared.
TEST(KeptBuffers, StaysWithinItsBoundsAndGivesBackFarLargerBlocks)
{
    using Kept = zd::playback::KeptBuffers<std::size_t>; // a block is its size
    Kept kept({.count = 2, .totalBytes = 10, .largestBytes = 9, .keepBytes = 3},
              [](const std::size_t &b) { return b; });
    kept.give(4);
    kept.give(5);
    kept.give(3); // three blocks: the 4 goes
    EXPECT_FALSE(kept.take(4)) << "the 4 went, and 5 is more than 4 with no slack";
    EXPECT_EQ(kept.take(5).value_or(0), 5u);
    kept.give(9); // 3 + 9 passes 10 bytes: the 3 goes
    EXPECT_FALSE(kept.take(3)) << "the 3 went; the 9, far larger, goes back now";
    EXPECT_FALSE(kept.take(9));
    kept.give(12); // larger than any block kept
    EXPECT_FALSE(kept.take(12));
    kept.give(9);
    EXPECT_EQ(kept.take(8, 1).value_or(0), 9u) << "within the slack";
    kept.give(8);
    kept.give(2);
    EXPECT_FALSE(kept.take(1)) << "the 2 is within keepBytes and stays; the 8 goes back";
    EXPECT_FALSE(kept.take(8));
    EXPECT_EQ(kept.take(2).value_or(0), 2u);
    kept.give(3);
    kept.clear();
    EXPECT_FALSE(kept.take(3)) << "cleared";
}

// The pixels of a decoded picture whose image is gone serve the next picture
// of about their size, so that frame after frame decodes into memory it has
// already touched; pixels far larger than what is asked for go back, and very
// large ones are never kept.
TEST(DecodePipeline, DecodedPixelsAreReusedForPicturesOfTheirSize)
{
    const auto released = [](std::size_t bytes) {
        zd::container::Bitmap b;
        b.width = int(bytes / 4);
        b.height = 1;
        b.stride = b.width * 3;
        b.format = zd::container::PixelFormat::Rgb24;
        b.pixels.resize(bytes);
        const std::uint8_t *pixels = b.pixels.data();
        { const QImage image = zd::playback::ToImage(std::move(b)); }
        return pixels;
    };
    zd::playback::ReleaseRecycledBitmaps(); // whatever earlier tests left

    const std::uint8_t *pixels = released(1 << 20);
    zd::container::Bitmap again = zd::playback::RecycledBitmap(1 << 20);
    EXPECT_EQ(again.pixels.data(), pixels);
    EXPECT_TRUE(zd::playback::RecycledBitmap(1 << 20).pixels.empty()) << "given out twice";

    released(4 << 20);
    EXPECT_TRUE(zd::playback::RecycledBitmap(1 << 20).pixels.empty()) << "far larger than asked";
    EXPECT_TRUE(zd::playback::RecycledBitmap(4 << 20).pixels.empty()) << "far larger ones go back";

    released(20 << 20);
    EXPECT_TRUE(zd::playback::RecycledBitmap(20 << 20).pixels.empty()) << "very large ones are not kept";
}

// The decoded picture is kept beside the display picture for drawing the frame
// again at another size where it has more detail than the display picture,
// unless it is very large: a huge frame on a large display would otherwise
// hold it twice over in every picture waiting or shown.
TEST(DecodePipeline, ADecodedPictureIsKeptBesideTheDisplayOneOnlyForItsDetail)
{
    const struct {
        QSize frame, area;
        bool keepsSource;
    } cases[] = {
        {{1000, 600}, {900, 500}, true},     // 1.8 MB decoded
        {{3000, 2000}, {2000, 1300}, false}, // 18 MB decoded at 1/1
        {{6000, 4000}, {2000, 1300}, false}, // 18 MB decoded at 1/2
        {{6000, 4000}, {1400, 900}, true},   // 4.5 MB decoded at 1/4
        {{640, 360}, {960, 540}, false},     // enlarged: the display picture holds it all
        {{1000, 300}, {900, 500}, true},     // narrowed as it is heightened: more columns to give
    };
    zd::container::JpegDecoder decoder;
    for (const auto &c : cases) {
        const zdtest::Bytes jpeg = zdtest::SolidRgbJpeg(c.frame.width(), c.frame.height(), 30, 90, 200);
        const zd::playback::Picture p = zd::playback::DecodePipeline::Decode(decoder, 0, jpeg, true, c.area);
        ASSERT_FALSE(p.error);
        EXPECT_EQ(p.display.size(), c.area) << c.frame.width();
        EXPECT_EQ(!p.source.isNull(), c.keepsSource) << c.frame.width() << " into " << c.area.width();
        EXPECT_EQ(p.fullSize, c.frame);
    }
}

// A clip of `frames` square frames of one colour each, and a source open on
// it for a pipeline.
struct PipelineClip {
    PipelineClip(int frames, int side) : file(Frames(frames, side).build())
    {
        source->reader.open(file.path());
    }
    static zdtest::Container Frames(int frames, int side)
    {
        zdtest::Container c;
        for (int i = 0; i < frames; ++i)
            c.addFrame(zdtest::SolidRgbJpeg(side, side, 30, 30, std::uint8_t(20 * i)));
        return c;
    }
    TempFile file;
    std::shared_ptr<zd::playback::FrameSource> source = std::make_shared<zd::playback::FrameSource>();
};

// The frames waiting are bounded by bytes as well as by count: with room for
// two pictures, no more than two wait, however many the count allows.
TEST(DecodePipeline, QueueBoundedByBytes)
{
    PipelineClip clip(12, 128);
    ASSERT_TRUE(clip.source->reader.isOpen());
    const auto &source = clip.source;
    const std::size_t picture = 128 * 128 * 4;
    zd::playback::DecodePipeline pipeline(2, 8, picture * 5 / 2);
    pipeline.setTargetSize(QSize(128, 128));
    pipeline.startRun(source, 0, 12);
    ASSERT_TRUE(pipeline.waitRun(1, std::chrono::seconds(20)));
    // The workers had every chance to run further ahead meanwhile.
    for (int i = 0; i < 50; ++i) {
        EXPECT_LE(pipeline.readyCount(), 2);
        EXPECT_LE(pipeline.readyBytes(), picture * 5 / 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    // Taking a frame makes room for the next.
    ASSERT_TRUE(pipeline.takeRun(0));
    EXPECT_TRUE(pipeline.waitRun(2, std::chrono::seconds(20)));
    pipeline.stopRun();
    EXPECT_EQ(pipeline.readyBytes(), 0u);
}

// Progressive frames whose decoder buffers run to tens of megabytes (here 4096
// x 2816: about 70 MB at two bytes a sample) take turns: while one decodes,
// the other worker's does not start, however long the first takes. The one
// that waited let its bytes go meanwhile and still makes its picture. (The
// run has three: frames 0 and 1, and frame 0 again for after the end.)
TEST(DecodePipeline, HugeProgressiveFramesTakeTurns)
{
    const zdtest::Bytes huge = zdtest::SolidRgbJpeg(4096, 2816, 90, 90, 200, true);
    zdtest::Container c;
    c.addFrame(huge);
    c.addFrame(huge);
    TempFile clip(c.build());
    auto source = std::make_shared<zd::playback::FrameSource>();
    ASSERT_TRUE(source->reader.open(clip.path()).opened());

    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    bool overlapped = false;
    zd::playback::DecodePipeline::SetDecodeHookForTests([&](int, const std::atomic<bool> &) {
        std::unique_lock guard(lock);
        const int mine = ++started;
        changed.notify_all();
        // Each decode holds its turn for a while; no other may start meanwhile.
        if (changed.wait_for(guard, std::chrono::milliseconds(300), [&] { return started > mine; }))
            overlapped = true;
    });
    {
        zd::playback::DecodePipeline pipeline(2, 4);
        pipeline.setTargetSize(QSize(64, 44));
        pipeline.startRun(source, 0, 2);
        for (int slot : {0, 1}) {
            ASSERT_TRUE(pipeline.waitRun(slot, std::chrono::seconds(60))) << slot;
            const std::optional<zd::playback::Picture> picture = pipeline.takeRun(slot);
            ASSERT_TRUE(picture) << slot;
            EXPECT_FALSE(picture->error) << slot;
            EXPECT_EQ(picture->display.size(), QSize(64, 44)) << slot;
        }
        pipeline.stopRun();
    }
    zd::playback::DecodePipeline::SetDecodeHookForTests({});
    EXPECT_FALSE(overlapped);
    EXPECT_GE(started, 2);
}

// The workers decode as batch work, so that they never hold a core against
// the window's thread when its timer wakes it; the thread that made the
// pipeline keeps its own policy.
TEST(DecodePipeline, WorkersDecodeAsBatchWork)
{
    PipelineClip clip(2, 32);
    ASSERT_TRUE(clip.source->reader.isOpen());
    std::atomic<int> batch{0}, other{0};
    zd::playback::DecodePipeline::SetDecodeHookForTests([&](int, const std::atomic<bool> &) {
        ++(sched_getscheduler(0) == SCHED_BATCH ? batch : other);
    });
    {
        zd::playback::DecodePipeline pipeline(2, 4);
        pipeline.startRun(clip.source, 0, 2);
        for (int slot : {0, 1}) {
            ASSERT_TRUE(pipeline.waitRun(slot, std::chrono::seconds(60))) << slot;
            ASSERT_TRUE(pipeline.takeRun(slot)) << slot;
        }
        pipeline.stopRun();
    }
    zd::playback::DecodePipeline::SetDecodeHookForTests({});
    EXPECT_GE(batch.load(), 2);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
}

// A new display size during a run: what waits was made for the old size and
// is made again, so the next frame taken has the new size and the window
// never resamples frame after frame itself.
TEST(DecodePipeline, NewSizeRemakesWhatWaits)
{
    PipelineClip clip(8, 64);
    ASSERT_TRUE(clip.source->reader.isOpen());
    const auto &source = clip.source;
    zd::playback::DecodePipeline pipeline(2, 4);
    pipeline.setTargetSize(QSize(40, 30));
    pipeline.startRun(source, 0, 8);
    ASSERT_TRUE(pipeline.waitRun(2, std::chrono::seconds(20)));
    pipeline.setTargetSize(QSize(20, 10));
    for (int slot = 0; slot < 4; ++slot) {
        ASSERT_TRUE(pipeline.waitRun(slot, std::chrono::seconds(20))) << slot;
        const std::optional<zd::playback::Picture> p = pipeline.takeRun(slot);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->display.size(), QSize(20, 10)) << slot;
    }
    pipeline.stopRun();
}

// A frame that decodes but gets no picture for the video area (here one no
// image can be that wide) fails with an error: a null picture would pass for a
// frame with nothing to show, and the tick would go on without a word.
TEST(DecodePipeline, FrameWithoutAPictureFails)
{
    zd::container::JpegDecoder decoder;
    const zdtest::Bytes jpeg = zdtest::SolidRgbJpeg(16, 8, 200, 30, 30);
    const zd::playback::Picture fine =
        zd::playback::DecodePipeline::Decode(decoder, 4, jpeg, true, QSize(8, 4));
    EXPECT_FALSE(fine.error);
    EXPECT_EQ(fine.display.size(), QSize(8, 4));

    const zd::playback::Picture failed =
        zd::playback::DecodePipeline::Decode(decoder, 4, jpeg, true, QSize(1 << 29, 1));
    EXPECT_TRUE(failed.error);
    EXPECT_TRUE(failed.display.isNull());
}

// The player's command line: options anywhere before the file, "--" to end
// them, the first other argument is the file, later ones are ignored.
TEST(Options, ParseLikeOtherPlayers)
{
    struct Case {
        std::vector<std::string> args;
        bool fullScreen, autoExit, stats, help;
        std::string file, error;
    };
    const Case cases[] = {
        {{"zoduduzo"}, false, false, false, false, "", ""},
        {{"zoduduzo", "clip.kqc", "other.kqc"}, false, false, false, false, "clip.kqc", ""},
        {{"zoduduzo", "--autoexit", "--stats", "a b.kqc"}, false, true, true, false, "a b.kqc", ""},
        {{"zoduduzo", "clip.kqc", "--fullscreen"}, true, false, false, false, "clip.kqc", ""},
        {{"zoduduzo", "--", "--stats"}, false, false, false, false, "--stats", ""},
        {{"zoduduzo", "-h"}, false, false, false, true, "", ""},
        {{"zoduduzo", "--bogus", "x.kqc"}, false, false, false, false, "x.kqc", "unknown option '--bogus'"},
        {{"zoduduzo", "\xff\xfe.kqc"}, false, false, false, false, "\xff\xfe.kqc", ""},
        {{"zoduduzo", "--autoexit"}, false, true, false, false, "", "--autoexit needs a FILE"},
        {{"zoduduzo", "--autoexit", "--help"}, false, true, false, true, "", ""},
    };
    for (const Case &c : cases) {
        const zd::app::Options o = zd::app::ParseOptions(c.args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(o.fullScreen, c.fullScreen);
        EXPECT_EQ(o.autoExit, c.autoExit);
        EXPECT_EQ(o.stats, c.stats);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.file, c.file);
        EXPECT_EQ(o.error, c.error);
    }
}

TEST(Options, StartAndEndTakeEveryTimeForm)
{
    struct Case {
        std::vector<std::string> args;
        std::optional<std::uint64_t> startFrameAt25, endFrameAt25;
        std::string error;
    };
    const Case cases[] = {
        {{"zoduduzo", "--start", "#69990", "long.kqc"}, 69990, std::nullopt, ""},
        {{"zoduduzo", "--start=1:00", "--end", "1:02.5", "a.kqc"}, 1500, 1563, ""},
        {{"zoduduzo", "--end=12.5", "a.kqc"}, std::nullopt, 313, ""},
        {{"zoduduzo", "--start", "soon", "a.kqc"}, std::nullopt, std::nullopt,
         std::string("--start needs a TIME: ") + zd::container::kTimeSpecForms},
        {{"zoduduzo", "a.kqc", "--end"}, std::nullopt, std::nullopt,
         std::string("--end needs a TIME: ") + zd::container::kTimeSpecForms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        const zd::app::Options o = zd::app::ParseOptions(c.args);
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.start ? std::optional(o.start->firstFrameFrom(25)) : std::nullopt, c.startFrameAt25);
        EXPECT_EQ(o.end ? std::optional(o.end->firstFrameFrom(25)) : std::nullopt, c.endFrameAt25);
    }
}

namespace {

// Stands in for a decode that takes as long as a test wants: frames listed in
// `stuck` block until released or cancelled. The state is shared with the hook,
// so a worker still inside it never outlives what it reads.
class StuckDecodes {
public:
    explicit StuckDecodes(std::vector<int> stuck) : m_state(std::make_shared<State>())
    {
        m_state->stuck = std::move(stuck);
        zd::playback::DecodePipeline::SetDecodeHookForTests(
            [state = m_state](int index, const std::atomic<bool> &cancel) {
                if (std::find(state->stuck.begin(), state->stuck.end(), index) == state->stuck.end())
                    return;
                std::unique_lock lock(state->lock);
                ++state->entered;
                state->changed.notify_all();
                while (!state->released && !cancel.load())
                    state->changed.wait_for(lock, std::chrono::milliseconds(1));
                if (cancel.load())
                    ++state->cancelled;
                state->changed.notify_all();
            });
    }
    ~StuckDecodes()
    {
        zd::playback::DecodePipeline::SetDecodeHookForTests({});
        release();
    }
    // Blocks until a worker is stuck in one of the frames.
    bool waitEntered(int count = 1) { return waitFor([&] { return m_state->entered >= count; }); }
    bool waitCancelled(int count = 1) { return waitFor([&] { return m_state->cancelled >= count; }); }
    void release()
    {
        std::lock_guard lock(m_state->lock);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::vector<int> stuck;
        std::mutex lock;
        std::condition_variable changed;
        int entered = 0;
        int cancelled = 0;
        bool released = false;
    };
    template <typename Done>
    bool waitFor(Done done)
    {
        std::unique_lock lock(m_state->lock);
        return m_state->changed.wait_for(lock, std::chrono::seconds(20), done);
    }
    std::shared_ptr<State> m_state;
};

const std::vector<Rgb> kSix = {kRed, kGreen, kBlue, kWhite, kRed, kGreen};

} // namespace

// A frame whose decode never ends holds up nothing: its tick waits for it
// with the timer still armed, Pause takes effect at once and cancels it, and
// Play later shows that frame, decoded anew.
TEST_F(PlayerTest, StuckDecodeNeverHoldsACommand)
{
    TempFile clip(SolidClip(kSix, 1));
    OpenFile(clip.path());
    auto stuck = std::make_unique<StuckDecodes>(std::vector<int>{1});
    Play();
    Tick(*w);
    ASSERT_TRUE(stuck->waitEntered());
    zd::ui::Guarded([this] { w->tm_videoTimer(); }); // frame 1's tick: not ready
    EXPECT_TRUE(w->playback().playing());
    EXPECT_TRUE(V(*w).tm_video->isActive());
    EXPECT_EQ(w->playback().currentFrame(), 1);
    EXPECT_TRUE(Near(ShownColour(*w), kRed));

    Play(); // pause, while the decode is still stuck
    EXPECT_FALSE(w->playback().playing());
    EXPECT_FALSE(ReaderHolds(clip.path()));
    EXPECT_TRUE(stuck->waitCancelled());

    stuck.reset();
    Play();
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kGreen));
    EXPECT_EQ(V(*w).TrackBar1->value(), 1);
    EXPECT_TRUE(errors.texts.isEmpty());
}

// Frames decoded ahead are forgotten by a seek, a step and an Open: the next
// frame shown is always the one the command chose.
TEST_F(PlayerTest, CommandsWhileFramesAreDecodedAhead)
{
    TempFile clip(SolidClip(kSix, 1));
    TempFile other(SolidClip({kBlue, kWhite}, 1));
    OpenFile(clip.path());
    Play();
    Tick(*w); // frame 0; frames 1.. are being decoded ahead
    ASSERT_TRUE(w->playback().waitForNextFrame(std::chrono::seconds(20)));

    V(*w).TrackBar1->setValue(3); // seek while playing
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kWhite));
    EXPECT_EQ(w->playback().currentFrame(), 4);

    Play(); // pause, then step back and forward as the keys do
    w->playback().step(-1);
    w->playback().step(-1);
    EXPECT_TRUE(Near(ShownColour(*w), kGreen));
    EXPECT_EQ(V(*w).TrackBar1->value(), 1);
    Play();
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kBlue)) << "the frame after the step";

    OpenFile(other.path()); // Open while frames of the first clip wait
    EXPECT_FALSE(ReaderHolds(clip.path()));
    EXPECT_TRUE(Near(ShownColour(*w), kBlue));
    Play();
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kBlue)) << "frame 0 of the new clip";
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kWhite));
    EXPECT_TRUE(errors.texts.isEmpty());
}

// A broken frame is decoded ahead like any other, but its error box comes at
// the tick that would have shown it, not before.
TEST_F(PlayerTest, ErrorShownAtItsOwnTick)
{
    zdtest::Container c;
    c.rate = 1;
    c.addFrame(zdtest::SolidRgbJpeg(16, 16, kRed.r, kRed.g, kRed.b));
    c.addFrame(zdtest::Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
    TempFile clip(c.build());
    OpenFile(clip.path());
    Play();
    Tick(*w);
    ASSERT_TRUE(w->playback().waitForNextFrame(std::chrono::seconds(20))); // the failure is known now
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.texts.isEmpty());
    EXPECT_TRUE(w->playback().playing());
    Tick(*w);
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_EQ(errors.texts[0], QStringLiteral("JPEG error #53."));
    EXPECT_FALSE(w->playback().playing());
    EXPECT_EQ(w->playback().currentFrame(), 2); // past the failing frame
}

// ---------------------------------------------------------------------------
// An open ends when frame 0's result is known, however long that takes.

namespace {

// A window whose commands do not wait for frames shown outside play, so that
// a frame held up by StuckDecodes arrives after its command returned.
class ImpatientWindow {
public:
    explicit ImpatientWindow(const std::string &commandLineFile = {},
                             std::chrono::milliseconds stillWait = std::chrono::milliseconds(0))
    {
        zd::playback::Playback::setDefaultStillWait(stillWait);
        window = std::make_unique<TFrmPlayer>();
        zd::playback::Playback::setDefaultStillWait(std::chrono::seconds(20));
        window->Arguments = QStringList{QStringLiteral("zoduduzo")};
        if (!commandLineFile.empty())
            window->Arguments << QString::fromStdString(commandLineFile);
    }
    ~ImpatientWindow() { window->close(); }
    bool settle()
    {
        for (int waited = 0; waited < 20000 && window->playback().opening(); waited += 10)
            QTest::qWait(10);
        QTest::qWait(50);
        return !window->playback().opening();
    }
    std::unique_ptr<TFrmPlayer> window;
};

zdtest::Bytes BrokenFirstFrame()
{
    zdtest::Container c;
    c.rate = 1;
    c.addFrame(zdtest::Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
    c.addFrame(zdtest::SolidRgbJpeg(16, 16, kGreen.r, kGreen.g, kGreen.b));
    return c.build();
}

} // namespace

TEST_F(PlayerTest, OpenFromTheCommandLineEndsTheSameWhetherFrame0FailsFastOrSlowly)
{
    TempFile clip(BrokenFirstFrame());
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "slow" : "fast");
        errors.texts.clear();
        std::optional<StuckDecodes> stuck;
        if (slow)
            stuck.emplace(std::vector<int>{0});
        ImpatientWindow fresh(clip.path(), slow ? std::chrono::milliseconds(0) : std::chrono::seconds(20));
        fresh.window->show();
        QCoreApplication::processEvents();
        if (slow) {
            ASSERT_TRUE(stuck->waitEntered());
            EXPECT_TRUE(fresh.window->playback().opening());
            EXPECT_FALSE(fresh.window->playback().playing()) << "the start-up Play waits for the open";
            stuck->release();
        }
        ASSERT_TRUE(fresh.settle());
        // Frame 0 failed: one box, nothing loaded, so the start-up Play did
        // nothing, and the file is let go.
        EXPECT_EQ(errors.texts, QStringList{QStringLiteral("JPEG error #53.")});
        EXPECT_FALSE(fresh.window->playback().loaded());
        EXPECT_FALSE(fresh.window->playback().playing());
        EXPECT_FALSE(ReaderHolds(clip.path()));
    }
}

TEST_F(PlayerTest, CommandsDuringASlowOpenApplyAfterItInOrder)
{
    TempFile clip(SolidClip(kSix, 1));
    StuckDecodes stuck({0});
    ImpatientWindow fresh;
    TFrmPlayer &win = *fresh.window;
    win.show();
    QCoreApplication::processEvents();
    win.run(zd::ui::MakeText(zd::ui::CommandId::OpenFile, QString::fromStdString(clip.path())));
    ASSERT_TRUE(stuck.waitEntered());
    win.run(zd::ui::Make(zd::ui::CommandId::SeekFrame, 2));
    win.run(zd::ui::Make(zd::ui::CommandId::PlayPause));
    EXPECT_TRUE(win.playback().opening());
    EXPECT_FALSE(win.playback().playing());
    EXPECT_EQ(win.playback().currentFrame(), 0);
    stuck.release();
    ASSERT_TRUE(fresh.settle());
    EXPECT_TRUE(win.playback().loaded());
    EXPECT_TRUE(win.playback().playing());
    EXPECT_EQ(win.playback().currentFrame(), 2) << "the seek came before the Play";
    EXPECT_TRUE(errors.texts.isEmpty());
}

// The end of a clip rewinds before it reports a frame 0 that fails, so the
// error comes once and the next Play starts from the beginning again.
TEST_F(PlayerTest, BrokenFrame0AtTheRewindIsReportedOnceAndPlayStartsOver)
{
    zdtest::Container c;
    c.rate = 1;
    for (const Rgb &colour : {kRed, kGreen, kBlue})
        c.addFrame(zdtest::SolidRgbJpeg(16, 16, colour.r, colour.g, colour.b));
    const std::size_t frame0Size = c.entries[0].frameSize;
    TempFile clip(c.build());
    OpenFile(clip.path());
    {
        // Frame 0 goes bad on disk after the open showed it.
        std::fstream file(clip.path(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(32);
        file.write(std::string(frame0Size, 'x').data(), std::streamsize(frame0Size));
    }
    Play();
    for (int i = 0; i < 3; ++i)
        Tick(*w); // frame 0 as the open showed it, then 1 and 2
    EXPECT_TRUE(Near(ShownColour(*w), kBlue));
    Tick(*w); // past the end: rewind to frame 0, which fails
    EXPECT_EQ(errors.texts.size(), 1);
    EXPECT_FALSE(w->playback().playing());
    EXPECT_EQ(w->playback().currentFrame(), 0);
    EXPECT_EQ(V(*w).TrackBar1->value(), 0);
    Play();
    Tick(*w); // frame 0 again: reported, and stepped over
    EXPECT_EQ(errors.texts.size(), 2);
    EXPECT_EQ(w->playback().currentFrame(), 1);
    Play();
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kGreen));
    EXPECT_EQ(errors.texts.size(), 2);
}

// A file replaced while loaded is taken anew by the next Play: its count and
// rate, the position where it still exists, never a frozen picture under a
// bar that runs on.
TEST_F(PlayerTest, FileReplacedWhileLoadedIsTakenAnewAtPlay)
{
    struct Case {
        int frames;      // of the new file
        int position;    // where the bar is after Play
        Rgb firstShown;  // by the first tick
    };
    const Case cases[] = {
        {2, 0, kRed},   // frame 4 is gone: from the start
        {8, 4, kRed},   // frame 4 is still there (kSix's pattern again)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frames);
        TempFile clip(SolidClip(kSix, 1));
        OpenFile(clip.path());
        V(*w).TrackBar1->setValue(4);
        std::vector<Rgb> frames;
        for (int i = 0; i < c.frames; ++i)
            frames.push_back(kSix[i % kSix.size()]);
        {
            const zdtest::Bytes bytes = SolidClip(frames, 1);
            std::ofstream replace(clip.path(), std::ios::binary | std::ios::trunc);
            replace.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        }
        Play();
        EXPECT_EQ(w->playback().frameCount(), c.frames);
        EXPECT_EQ(V(*w).TrackBar1->maximum(), c.frames);
        EXPECT_EQ(V(*w).TrackBar1->value(), c.position);
        Tick(*w);
        EXPECT_TRUE(Near(ShownColour(*w), c.firstShown));
        Play();
    }
    EXPECT_TRUE(errors.texts.isEmpty());
}

// A recording longer than 65,535 frames plays every frame: the position, the
// bar and the readout count past 65,535, and --start reaches the last ones.
TEST_F(PlayerTest, LongRecordingPlaysPastFrame65535)
{
    // 70,000 entries that share three real frames, so the file stays small:
    // red up to 65,535, then green and blue in turn, so that a frame number
    // cut to 16 bits shows red.
    zdtest::Container c;
    c.rate = 25;
    for (const Rgb &colour : {kRed, kGreen, kBlue})
        c.addFrame(zdtest::SolidRgbJpeg(16, 16, colour.r, colour.g, colour.b));
    const zdtest::Entry red = c.entries[0], green = c.entries[1], blue = c.entries[2];
    c.entries.clear();
    for (int i = 0; i < 70000; ++i)
        c.entries.push_back(i < 65536 ? red : i % 2 ? blue : green);
    TempFile clip(c.build());

    TFrmPlayer fresh;
    fresh.Arguments = QStringList{QStringLiteral("zoduduzo"), QString::fromStdString(clip.path())};
    fresh.StartTime = zd::container::ParseTimeSpec("#69990");
    fresh.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(fresh.playback().frameCount(), 70000);
    EXPECT_EQ(V(fresh).TrackBar1->maximum(), 70000);
    EXPECT_TRUE(fresh.playback().playing()) << "the command line's file plays";
    EXPECT_EQ(fresh.playback().currentFrame(), 69990);
    Tick(fresh);
    EXPECT_EQ(V(fresh).TrackBar1->value(), 69990);
    EXPECT_TRUE(Near(ShownColour(fresh), kGreen));
    Tick(fresh);
    EXPECT_EQ(V(fresh).TrackBar1->value(), 69991);
    EXPECT_TRUE(Near(ShownColour(fresh), kBlue));
    EXPECT_TRUE(errors.texts.isEmpty());
    fresh.close();
}

// With the program's own short wait for frame 0, whatever the machine's load,
// the command line's file plays right after start-up.
TEST_F(PlayerTest, CommandLineFilePlaysWithTheProgramsOwnWait)
{
    TempFile clip(SolidClip(kSix, 5));
    StuckDecodes stuck({0});
    ImpatientWindow fresh(clip.path(), std::chrono::milliseconds(80));
    fresh.window->show();
    ASSERT_TRUE(stuck.waitEntered());
    QTest::qWait(200); // frame 0 comes well after the wait
    stuck.release();
    for (int waited = 0; waited < 5000 && !fresh.window->playback().playing(); waited += 10)
        QTest::qWait(10);
    EXPECT_TRUE(fresh.window->playback().playing());
    EXPECT_TRUE(errors.texts.isEmpty());
}

// A-B marks as `l` sets them: A, then B (in either order), then off. While both
// are set a run goes from A through B and on from A again, the join decoded
// ahead like any frame; a run that starts past B goes to A. Looping the whole
// clip goes on from frame 0 at the end instead of rewinding and stopping.
TEST_F(PlayerTest, LoopsBetweenMarksAndOverTheWholeClip)
{
    TempFile clip(SolidClip(kSix, 1));
    OpenFile(clip.path());
    zd::playback::Playback &p = w->playback();
    const auto positions = [&](int ticks) {
        std::vector<int> shown;
        for (int i = 0; i < ticks; ++i) {
            Tick(*w);
            shown.push_back(p.position());
        }
        return shown;
    };

    p.seekTo(3);
    p.cycleMarks();
    EXPECT_EQ(p.markA(), 3);
    EXPECT_FALSE(p.loopsMarks());
    p.seekTo(1);
    p.cycleMarks(); // B before A: the two are put in order
    EXPECT_EQ(p.markA(), 1);
    EXPECT_EQ(p.markB(), 3);
    p.seekTo(2);
    Play();
    EXPECT_EQ(positions(7), (std::vector<int>{2, 3, 1, 2, 3, 1, 2}));
    EXPECT_TRUE(p.playing());
    EXPECT_TRUE(Near(ShownColour(*w), kBlue));

    // A seek past B while playing goes on from A.
    p.seekTo(5);
    EXPECT_EQ(positions(2), (std::vector<int>{1, 2}));

    // Cleared while playing, the run goes on to the end.
    p.cycleMarks(); // third press: off
    EXPECT_FALSE(p.markA());
    EXPECT_EQ(positions(5), (std::vector<int>{3, 4, 5, 0, 0}));
    EXPECT_FALSE(p.playing()) << "without a loop the end rewinds and stops";

    p.setLoopAll(true);
    p.seekTo(4);
    Play();
    EXPECT_EQ(positions(5), (std::vector<int>{4, 5, 0, 1, 2}));
    EXPECT_TRUE(p.playing());
    p.seekTo(4);
    p.setLoopAll(false);
    EXPECT_EQ(positions(3), (std::vector<int>{4, 5, 0}));
    EXPECT_FALSE(p.playing());

    // A single-frame loop shows that frame again and again; a new file forgets the marks.
    p.seekTo(2);
    p.cycleMarks();
    p.cycleMarks();
    Play();
    EXPECT_EQ(positions(3), (std::vector<int>{2, 2, 2}));
    OpenFile(clip.path());
    EXPECT_FALSE(p.markA());
    EXPECT_FALSE(p.markB());
    EXPECT_TRUE(errors.texts.isEmpty());
}

// Faster than the workers decode, frames are passed over so that the clock
// stays true: with a clock run by hand that jumps four frame times at a time
// (and so decoding always late), each tick shows exactly the frame due by
// then (or an older one first, if that is all there is), and the statistics
// count those skipped. At the bar's own double speed
// the same late ticks move the run back instead and skip nothing.
TEST(FastForward, ClockStaysTrueWhenFramesMustBeSkipped)
{
    std::vector<Rgb> colours;
    for (int i = 0; i < 100; ++i)
        colours.push_back(i % 2 ? kRed : kBlue);
    TempFile clip(SolidClip(colours, 10));
    zd::playback::Playback::setDefaultStillWait(std::chrono::seconds(20));
    std::int64_t clockNs = 1'000'000'000;
    zd::playback::Playback p(nullptr, [&clockNs] { return clockNs; });
    zd::playback::Playback::setDefaultStillWait(std::chrono::milliseconds(80));
    ASSERT_TRUE(p.open(clip.path(), false));
    ASSERT_FALSE(p.opening());

    // Ticks until the position reaches `want`, the clock standing still.
    const auto settle = [&p](int want) {
        for (int tries = 0; tries < 2000 && p.position() != want; ++tries) {
            p.waitForNextFrame(std::chrono::milliseconds(10));
            QCoreApplication::processEvents();
            p.tick();
        }
        return p.position();
    };

    p.setSpeedFactor(4); // 40 frames a second: one every 25 ms
    EXPECT_EQ(p.rate(), 40);
    EXPECT_EQ(p.speed(), zd::playback::Speed::Double) << "the bar shows the nearest of its speeds";
    p.play();
    for (int round = 1; round <= 6; ++round) {
        clockNs += 100 * kMs;
        EXPECT_EQ(settle(4 * round - 1), 4 * round - 1) << "round " << round;
    }
    // Every frame up to the last one due was shown or counted as skipped.
    EXPECT_EQ(p.stats().framesShown + p.stats().framesSkipped, 24u);
    EXPECT_GE(p.stats().framesSkipped, 6u);

    // The bar's double speed keeps every frame: late frames shift the run.
    p.pause();
    p.seekTo(0);
    p.resetStats();
    p.setSpeed(zd::playback::Speed::Double);
    EXPECT_FALSE(p.beyondBar());
    p.play();
    for (int round = 1; round <= 3; ++round) {
        clockNs += 100 * kMs;
        EXPECT_EQ(settle(round - 1), round - 1);
    }
    EXPECT_EQ(p.stats().framesSkipped, 0u);
    p.stop();
}

// `{` and `}` halve and double from the speed the bar shows, within 1/8x and
// 16x; the rate follows exactly, slower ones in fractions of a frame.
TEST(FastForward, HalveAndDoubleWithinTheirRange)
{
    TempFile clip(SolidClip({kRed, kBlue}, 24));
    zd::playback::Playback::setDefaultStillWait(std::chrono::seconds(20));
    zd::playback::Playback p;
    zd::playback::Playback::setDefaultStillWait(std::chrono::milliseconds(80));
    ASSERT_TRUE(p.open(clip.path(), false));
    struct Step {
        int delta;
        double factor;
        int rate;
        zd::playback::Speed bar;
    };
    const Step steps[] = {
        {+1, 2, 48, zd::playback::Speed::Double},   {+1, 4, 96, zd::playback::Speed::Double},
        {+1, 8, 192, zd::playback::Speed::Double},  {+1, 16, 384, zd::playback::Speed::Double},
        {+1, 16, 384, zd::playback::Speed::Double}, {-1, 8, 192, zd::playback::Speed::Double},
        {-1, 4, 96, zd::playback::Speed::Double},   {-1, 2, 48, zd::playback::Speed::Double},
        {-1, 1, 24, zd::playback::Speed::Normal},   {-1, 0.5, 12, zd::playback::Speed::Slow},
        {-1, 0.25, 6, zd::playback::Speed::Slow},   {-1, 0.125, 3, zd::playback::Speed::Slow},
        {-1, 0.125, 3, zd::playback::Speed::Slow},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.factor);
        p.stepSpeedFactor(s.delta);
        EXPECT_DOUBLE_EQ(p.speedFactor(), s.factor);
        EXPECT_EQ(p.rate(), s.rate);
        EXPECT_EQ(p.speed(), s.bar);
    }
    p.setSpeed(zd::playback::Speed::Normal); // Backspace
    EXPECT_FALSE(p.beyondBar());
    EXPECT_EQ(p.rate(), 24);
    // The bar's slow speed keeps its specified rate, and `}` goes on from it.
    p.setSpeed(zd::playback::Speed::Slow);
    EXPECT_EQ(p.rate(), zd::playback::Playback::SpeedRate(24, zd::playback::Speed::Slow));
    p.stepSpeedFactor(+1);
    EXPECT_DOUBLE_EQ(p.speedFactor(), 0.5);
    p.stop();
}

// Paused, a display size larger than the pictures of the frame shown have
// detail for has the frame decoded again for it once the size has settled:
// the window grew, or the decoded picture was too large to keep. Where the
// frame has no more detail to give, the view alone draws it at the new size.
TEST(DisplaySize, PausedFrameIsDecodedAgainForALargerSize)
{
    const struct {
        QSize frame, area;
        bool decodedAgain;
    } cases[] = {
        {{3000, 2000}, {2000, 1300}, true}, // 18 MB decoded at 1/1: not kept
        {{3000, 2000}, {700, 400}, true},   // decoded at 1/4 for the small window
        {{600, 400}, {2000, 1300}, false},  // enlarged: the display picture holds all the frame has
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame.width() + c.area.width());
        zdtest::Container container;
        container.rate = 10;
        container.addFrame(zdtest::SolidRgbJpeg(c.frame.width(), c.frame.height(), 200, 40, 40));
        TempFile clip(container.build());
        zd::playback::Playback::setDefaultStillWait(std::chrono::seconds(20));
        zd::playback::Playback p;
        zd::playback::Playback::setDefaultStillWait(std::chrono::milliseconds(80));
        std::vector<QSize> shown;
        QObject::connect(&p, &zd::playback::Playback::frameReady,
                         [&](const QImage &display, const QImage &) { shown.push_back(display.size()); });
        p.setDisplaySize(c.area);
        ASSERT_TRUE(p.open(clip.path(), false));
        ASSERT_EQ(shown.size(), 1u);
        p.setDisplaySize(QSize(2200, 1400)); // a resize passes through sizes
        p.setDisplaySize(QSize(2400, 1560));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < (c.decodedAgain ? 5000 : 600) && shown.size() < 2)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (c.decodedAgain) {
            ASSERT_EQ(shown.size(), 2u);
            EXPECT_EQ(shown.back(), QSize(2400, 1560));
        } else {
            EXPECT_EQ(shown.size(), 1u);
        }
        p.stop();
    }
}

TEST(Options, SpeedTakesAFactorInRange)
{
    struct Case {
        std::vector<std::string> args;
        std::optional<double> speed;
        bool error;
    };
    const Case cases[] = {
        {{"zoduduzo", "--speed", "4", "a.kqc"}, 4.0, false},
        {{"zoduduzo", "--speed=0.125", "a.kqc"}, 0.125, false},
        {{"zoduduzo", "--speed", "16", "a.kqc"}, 16.0, false},
        {{"zoduduzo", "a.kqc"}, std::nullopt, false},
        {{"zoduduzo", "--speed", "32", "a.kqc"}, std::nullopt, true},
        {{"zoduduzo", "--speed", "0.1", "a.kqc"}, std::nullopt, true},
        {{"zoduduzo", "--speed", "2x", "a.kqc"}, std::nullopt, true},
        {{"zoduduzo", "a.kqc", "--speed"}, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const zd::app::Options o = zd::app::ParseOptions(c.args);
        EXPECT_EQ(o.speed, c.speed);
        EXPECT_EQ(!o.error.empty(), c.error) << o.error;
        if (c.error) {
            EXPECT_EQ(o.error, "--speed needs a factor from 0.125 to 16");
        }
    }
}
