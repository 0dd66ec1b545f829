// The decode pipeline: the scale each frame is decoded at for the video area,
// pictures made at the size shown, decoded pixels reused, and the workers
// that run ahead: bounded by bytes, taking turns with huge frames, as batch
// work, remaking what waits for a new size.

#include "EngineFixtures.h"
#include "ui/playback/BitmapImage.h"
#include "ui/playback/DecodePipeline.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace zdtest;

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
    const Bytes frame = SolidRgbJpeg(64, 32, 30, 200, 30);
    const zd::playback::Picture half =
        zd::playback::DecodePipeline::Decode(decoder, 0, frame, true, QSize(32, 16));
    ASSERT_FALSE(half.error);
    EXPECT_EQ(half.scaleDenom, 2);
    EXPECT_EQ(half.display.size(), QSize(32, 16));
    // Opaque 32-bit words, as the decoder made them: the window paints them as
    // they are.
    EXPECT_EQ(half.display.format(), QImage::Format_RGB32);
    EXPECT_EQ(qAlpha(half.display.pixel(5, 5)), 255);
    EXPECT_TRUE(Near(half.display.pixel(5, 5), Colour{30, 200, 30}, 6));
    EXPECT_EQ(half.source.cacheKey(), half.display.cacheKey());

    const Bytes panorama = SolidRgbJpeg(2048, 16, 200, 30, 30);
    const zd::playback::Picture wide =
        zd::playback::DecodePipeline::Decode(decoder, 0, panorama, true, QSize(64, 16));
    ASSERT_FALSE(wide.error);
    EXPECT_EQ(wide.fullSize, QSize(2048, 16));
    EXPECT_EQ(wide.scaleDenom, 4);
    EXPECT_LE(wide.source.width(), 512);
    ASSERT_EQ(wide.display.size(), QSize(64, 16));
    EXPECT_TRUE(Near(wide.display.pixel(32, 8), Colour{200, 30, 30}, 6));

    // An exact-pixel job (no display size) keeps the decoded picture as it is.
    const zd::playback::Picture exact = zd::playback::DecodePipeline::Decode(decoder, 0, frame, true, QSize());
    EXPECT_EQ(exact.scaleDenom, 1);
    EXPECT_EQ(exact.source.size(), QSize(64, 32));
    EXPECT_EQ(exact.display.cacheKey(), exact.source.cacheKey());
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
        const Bytes jpeg = SolidRgbJpeg(c.frame.width(), c.frame.height(), 30, 90, 200);
        const zd::playback::Picture p = zd::playback::DecodePipeline::Decode(decoder, 0, jpeg, true, c.area);
        ASSERT_FALSE(p.error);
        EXPECT_EQ(p.display.size(), c.area) << c.frame.width();
        EXPECT_EQ(!p.source.isNull(), c.keepsSource) << c.frame.width() << " into " << c.area.width();
        EXPECT_EQ(p.fullSize, c.frame);
    }
}

namespace {

// A clip of `frames` square frames of one colour each, and a source open on
// it for a pipeline.
struct PipelineClip {
    PipelineClip(int frames, int side) : file(Frames(frames, side).build())
    {
        source->reader.open(file.path());
    }
    static Container Frames(int frames, int side)
    {
        Container c;
        for (int i = 0; i < frames; ++i)
            c.addFrame(SolidRgbJpeg(side, side, 30, 30, std::uint8_t(20 * i)));
        return c;
    }
    TempFile file;
    std::shared_ptr<zd::playback::FrameSource> source = std::make_shared<zd::playback::FrameSource>();
};

} // namespace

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
    const Bytes huge = SolidRgbJpeg(4096, 2816, 90, 90, 200, true);
    Container c;
    c.addFrame(huge);
    c.addFrame(huge);
    TempFile clip(c.build());
    auto source = std::make_shared<zd::playback::FrameSource>();
    ASSERT_TRUE(source->reader.open(clip.path()).opened());

    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    bool overlapped = false;
    const zd::playback::DecodePipeline::DecodeHook oneAtATime = [&](int, const std::atomic<bool> &) {
        std::unique_lock guard(lock);
        const int mine = ++started;
        changed.notify_all();
        // Each decode holds its turn for a while; no other may start meanwhile.
        if (changed.wait_for(guard, std::chrono::milliseconds(300), [&] { return started > mine; }))
            overlapped = true;
    };
    {
        zd::playback::DecodePipeline pipeline(2, 4);
        pipeline.setDecodeHook(oneAtATime);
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
    {
        zd::playback::DecodePipeline pipeline(2, 4);
        pipeline.setDecodeHook([&](int, const std::atomic<bool> &) {
            ++(sched_getscheduler(0) == SCHED_BATCH ? batch : other);
        });
        pipeline.startRun(clip.source, 0, 2);
        for (int slot : {0, 1}) {
            ASSERT_TRUE(pipeline.waitRun(slot, std::chrono::seconds(60))) << slot;
            ASSERT_TRUE(pipeline.takeRun(slot)) << slot;
        }
        pipeline.stopRun();
    }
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
    const Bytes jpeg = SolidRgbJpeg(16, 8, 200, 30, 30);
    const zd::playback::Picture fine =
        zd::playback::DecodePipeline::Decode(decoder, 4, jpeg, true, QSize(8, 4));
    EXPECT_FALSE(fine.error);
    EXPECT_EQ(fine.display.size(), QSize(8, 4));

    const zd::playback::Picture failed =
        zd::playback::DecodePipeline::Decode(decoder, 4, jpeg, true, QSize(1 << 29, 1));
    EXPECT_TRUE(failed.error);
    EXPECT_TRUE(failed.display.isNull());
}
