// The video area stretches a frame over its whole size, ignoring the aspect
// ratio, for both pixel formats and rows with padding.

#include "container/Bitmap.h"
#include "ui/window/VideoImage.h"
#include "ui/playback/DecodePipeline.h"
#include "ui/playback/Resampler.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

namespace {

// A 2 x 2 grid of cells, each a solid colour: red, green / blue, white.
zd::container::Bitmap Quadrants(int width, int height, zd::container::PixelFormat format, int padding)
{
    const QRgb colours[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    const std::uint8_t greys[4] = {10, 90, 170, 250};
    zd::container::Bitmap b;
    b.width = width;
    b.height = height;
    b.format = format;
    const int bpp = format == zd::container::PixelFormat::Rgb24 ? 3 : 1;
    b.stride = width * bpp + padding;
    b.pixels.assign(std::size_t(b.stride) * height, 0x55);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int cell = (y * 2 / height) * 2 + x * 2 / width;
            std::uint8_t *p = b.pixels.data() + std::size_t(y) * b.stride + std::size_t(x) * bpp;
            if (bpp == 3) {
                p[0] = std::uint8_t(qRed(colours[cell]));
                p[1] = std::uint8_t(qGreen(colours[cell]));
                p[2] = std::uint8_t(qBlue(colours[cell]));
            } else {
                p[0] = greys[cell];
            }
        }
    return b;
}

struct Case {
    zd::container::PixelFormat format;
    int width, height, padding;
    QSize view;
};

class StretchTest : public ::testing::TestWithParam<Case> {};

TEST_P(StretchTest, EveryCellCoversItsShareOfTheView)
{
    const Case c = GetParam();
    const zd::container::Bitmap frame = Quadrants(c.width, c.height, c.format, c.padding);
    VideoImage view;
    view.resize(c.view);
    // The picture as decoded; the view resamples it to its own size.
    view.showPicture(QImage(), zd::playback::ToImage(frame));
    const QImage shot = view.grab().toImage();
    ASSERT_EQ(shot.size(), c.view);
    const QRgb rgb[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    const int grey[4] = {10, 90, 170, 250};
    // Sample each cell near its corners and centre: a stretch that kept the
    // aspect ratio, or read the padding, would miss some of them. The filter
    // blends the seams between cells, so the samples keep a fifth of a cell away.
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
               std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    for (int cell = 0; cell < 4; ++cell) {
        const int x0 = (cell % 2) * c.view.width() / 2, y0 = (cell / 2) * c.view.height() / 2;
        const int w = c.view.width() / 2, h = c.view.height() / 2;
        for (const QPoint p : {QPoint(x0 + w / 5, y0 + h / 5), QPoint(x0 + w / 2, y0 + h / 2),
                               QPoint(x0 + w - 1 - w / 5, y0 + h - 1 - h / 5)}) {
            const QRgb want = c.format == zd::container::PixelFormat::Rgb24 ? rgb[cell]
                                                                   : qRgb(grey[cell], grey[cell], grey[cell]);
            EXPECT_TRUE(near(shot.pixel(p), want)) << "cell " << cell << " at " << p.x() << "," << p.y() << ": " << std::hex << shot.pixel(p);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, StretchTest,
    ::testing::Values(Case{zd::container::PixelFormat::Rgb24, 16, 16, 0, {630, 354}},   // square frame, wide view
                      Case{zd::container::PixelFormat::Rgb24, 64, 8, 5, {200, 300}},    // wide frame, tall view, padding
                      Case{zd::container::PixelFormat::Grey8, 60, 30, 3, {630, 354}},
                      Case{zd::container::PixelFormat::Rgb24, 1920, 1080, 0, {101, 57}} // shrinking
                      ));

// A picture made at the view's size is painted as it is, pixel for pixel,
// whatever form the surface it is painted on has: nothing filters or converts
// it on the way.
TEST(VideoImage, PictureAtItsSizeIsPaintedExactly)
{
    QImage frame(37, 21, QImage::Format_RGB888);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, qRgb(x * 7, y * 12, (x * y) & 255));
    VideoImage view;
    view.resize(frame.size());
    const QImage display = zd::playback::Resample(frame, frame.size());
    view.showPicture(display, display);
    for (const QImage::Format surface : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        QImage shot(frame.size(), surface);
        shot.fill(Qt::magenta);
        view.render(&shot);
        int wrong = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                wrong += (shot.pixel(x, y) & 0xffffff) != (frame.pixel(x, y) & 0xffffff);
        EXPECT_EQ(wrong, 0) << "surface format " << surface;
    }
}

// A picture that came without its decoded picture is drawn at another size
// from the picture as it came, however often the size changes: a smaller
// paint in between never leaves only a smaller copy to enlarge.
TEST(VideoImage, SizeChangesDrawFromThePictureAsItCame)
{
    QImage frame(64, 32, QImage::Format_RGB888);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, (x + y) % 2 ? qRgb(250, 250, 250) : qRgb(5, 5, 5));
    VideoImage view;
    view.resize(frame.size());
    const QImage display = zd::playback::Resample(frame, frame.size());
    view.showPicture(display, QImage());
    const QImage before = view.grab().toImage();
    view.resize(16, 8);
    view.grab();
    view.resize(frame.size());
    const QImage after = view.grab().toImage();
    EXPECT_EQ(after, before);
}

// Black fills the whole view; nothing shown after clear().
TEST(VideoImage, BlackAndNothing)
{
    const zd::container::Bitmap frame = Quadrants(4, 4, zd::container::PixelFormat::Rgb24, 0);
    VideoImage view;
    view.resize(50, 40);
    view.showPicture(QImage(), zd::playback::ToImage(frame));
    EXPECT_EQ(view.content(), VideoImage::Content::Frame);
    view.fillBlack();
    const QImage shot = view.grab().toImage();
    for (const QPoint p : {QPoint(0, 0), QPoint(25, 20), QPoint(49, 39)})
        EXPECT_EQ(shot.pixel(p) & 0xffffff, 0u);
    view.clear();
    EXPECT_EQ(view.content(), VideoImage::Content::None);
    view.showPicture(QImage(), zd::playback::ToImage(zd::container::Bitmap{}));
    EXPECT_EQ(view.content(), VideoImage::Content::None);
}

} // namespace
