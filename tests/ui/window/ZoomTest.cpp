// Zoom and pan: the arithmetic of the zoomed picture as tables, then the real
// window zooming a frame whose colour tells where each pixel came from, so
// that what the screen shows under the pointer is checked, not only numbers.

#include "tests/ui/window/WindowFixture.h"

#include "tests/ui/UiTestSupport.h"
#include "ui/commands/Bindings.h"
#include "ui/window/ZoomView.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace {

using namespace zdtest;
using zd::ui::CommandId;

constexpr double kEps = 1e-6;

void ExpectNear(QPointF a, QPointF b, double tolerance, const char *what)
{
    EXPECT_NEAR(a.x(), b.x(), tolerance) << what;
    EXPECT_NEAR(a.y(), b.y(), tolerance) << what;
}

// ---------------------------------------------------------------------------
// The arithmetic

// A 640 x 360 area showing a 1920 x 1080 frame stretched over all of it.
ZoomView Stretched()
{
    ZoomView view;
    view.setGeometry(QSizeF(640, 360), QRectF(0, 0, 640, 360), QSizeF(1920, 1080));
    return view;
}

// Zooming in keeps the frame point under the anchor, wherever the anchor is
// and however many steps are taken at once or one after another.
TEST(ZoomView, ZoomingInKeepsTheFramePointUnderTheAnchor)
{
    struct Case {
        QPointF anchor;
        std::vector<double> steps;
        double factor;
    };
    const Case cases[] = {
        {{320, 180}, {1}, 1.25},
        {{0, 0}, {1}, 1.25},
        {{639.5, 359.5}, {3}, std::pow(1.25, 3)},
        {{100.25, 300.75}, {1, 1, 1, 1}, std::pow(1.25, 4)},
        {{600, 20}, {2.5}, std::pow(1.25, 2.5)},
        {{50, 180}, {6, -2}, std::pow(1.25, 4)}, // out again, well inside the frame
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.anchor.x() << "," << c.anchor.y());
        ZoomView view = Stretched();
        const QPointF frame = view.toFrame(c.anchor);
        for (double steps : c.steps) {
            view.zoomAt(c.anchor, steps);
            ExpectNear(view.toFrame(c.anchor), frame, kEps, "the point under the anchor");
        }
        EXPECT_NEAR(view.factor(), c.factor, kEps);
        EXPECT_NEAR(view.pictureRect().width(), 640 * c.factor, kEps);
    }
}

// The picture never leaves a gap it could fill: pans and zooms near an edge
// stop at the edge, and zooming out at a corner pulls the picture back.
TEST(ZoomView, PanAndZoomStopWhereTheAreaWouldShowAGap)
{
    struct Case {
        const char *name;
        QPointF pan;
        QPointF topLeft; // of the 2x-ish picture afterwards
    };
    const double f = std::pow(1.25, 3);
    const double w = 640 * f, h = 360 * f;
    const Case cases[] = {
        {"far right", {1e6, 0}, {0, (360 - h) / 2}},
        {"far left", {-1e6, 0}, {640 - w, (360 - h) / 2}},
        {"far down", {0, 1e6}, {(640 - w) / 2, 0}},
        {"far up and left", {-1e6, -1e6}, {640 - w, 360 - h}},
        {"a little", {10, -7}, {(640 - w) / 2 + 10, (360 - h) / 2 - 7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZoomView view = Stretched();
        view.zoomAt({320, 180}, 3);
        view.panBy(c.pan);
        ExpectNear(view.pictureRect().topLeft(), c.topLeft, kEps, "top left");
        EXPECT_TRUE(view.pictureRect().contains(QRectF(0, 0, 640, 360)));
    }
    // Zooming out about a corner would leave a gap on the far side: the
    // picture moves to fill it instead.
    ZoomView view = Stretched();
    view.zoomAt({0, 0}, 4);
    view.zoomAt({640, 360}, -3);
    EXPECT_TRUE(view.pictureRect().contains(QRectF(0, 0, 640, 360)));
    // At 1x there is nothing to pan.
    view.reset();
    view.panBy({50, 50});
    EXPECT_EQ(view.pictureRect(), QRectF(0, 0, 640, 360));
}

// With keep aspect the fitted picture has bars: in the direction where the
// zoomed picture is still smaller than the area it stays inside, and the point
// under the anchor keeps its place until the picture fills that direction.
TEST(ZoomView, LetterboxedPictureStaysInsideWhileSmaller)
{
    ZoomView view;
    const QRectF fit(80, 0, 480, 360); // a 4:3 frame in a 16:9 area
    view.setGeometry(QSizeF(640, 360), fit, QSizeF(1024, 768));
    const QPointF anchor(300, 100);
    const QPointF frame = view.toFrame(anchor);
    view.zoomAt(anchor, 1); // 600 wide: still inside, 450 high: fills
    ExpectNear(view.toFrame(anchor), frame, kEps, "one step");
    EXPECT_NEAR(view.pictureRect().left(), 25, kEps);
    // Near the bar the picture would reach out of the area: it stops at the
    // edge, and only there does the point under the anchor move.
    ZoomView edge = view;
    edge.reset();
    edge.zoomAt({100, 100}, 1);
    EXPECT_NEAR(edge.pictureRect().left(), 40, kEps);
    EXPECT_NEAR(edge.pictureRect().right(), 640, kEps);
    view.panBy({1000, 0}); // sideways only as far as the area's edge
    EXPECT_NEAR(view.pictureRect().right(), 640, kEps);
    view.zoomAt(anchor, -1);
    EXPECT_EQ(view.pictureRect(), fit);
    EXPECT_FALSE(view.zoomed());
}

// The zoom goes on until a frame pixel covers 8 device pixels, at least to
// 4x; the last step stops at the limit, and a step back leaves it.
TEST(ZoomView, LimitIsEightDevicePixelsPerFramePixelAndAtLeastFourTimes)
{
    struct Case {
        QSizeF area;
        QSizeF frame;
        double ratio;
        double max;
    };
    const Case cases[] = {
        {{640, 360}, {1920, 1080}, 1, 24},   // 1/3 device pixel each: 8 pixels at 24x
        {{1280, 720}, {1920, 1080}, 1, 12},  // 2/3 each
        {{1280, 720}, {3840, 2160}, 2, 12},  // two device pixels to the logical one
        {{640, 480}, {320, 240}, 1, 4},      // 2 pixels each already: 4x all the same
        {{640, 360}, {3840, 1080}, 1, 24},   // stretched: the larger pixels decide
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.width() << "x" << c.frame.height() << " on " << c.area.width());
        ZoomView view;
        view.setGeometry(c.area, QRectF(QPointF(0, 0), c.area), c.frame, c.ratio);
        const double want = c.max;
        EXPECT_NEAR(view.maxFactor(), want, kEps);
        view.zoomAt({10, 10}, 1000);
        EXPECT_NEAR(view.factor(), want, kEps);
        const double top = view.level();
        EXPECT_LT(std::pow(1.25, top - 1), want);
        view.zoomAt({10, 10}, -1);
        EXPECT_NEAR(view.factor(), std::pow(1.25, top - 1), kEps);
    }
}

// A window that grows (or goes full screen) keeps the frame point at the
// centre of the area at the centre, and the picture still fills the area.
TEST(ZoomView, ResizeKeepsTheCentreAndTheNoGapRule)
{
    ZoomView view = Stretched();
    view.zoomAt({100, 80}, 4);
    const QPointF centre = view.toFrame({320, 180});
    view.setGeometry(QSizeF(1280, 720), QRectF(0, 0, 1280, 720), QSizeF(1920, 1080));
    ExpectNear(view.toFrame({640, 360}), centre, kEps, "centre after growing");
    EXPECT_NEAR(view.factor(), std::pow(1.25, 4), kEps);
    EXPECT_TRUE(view.pictureRect().contains(QRectF(0, 0, 1280, 720)));
    // A zoomed-in corner stays filled when the area changes shape.
    view.panBy({1e6, 1e6});
    view.setGeometry(QSizeF(300, 700), QRectF(0, 0, 300, 700), QSizeF(1920, 1080));
    EXPECT_TRUE(view.pictureRect().contains(QRectF(0, 0, 300, 700)));
}

// input.conf names the wheel as mpv does.
TEST(ZoomBindings, WheelGesturesAreNamedAsMpvNamesThem)
{
    zd::ui::Bindings table = zd::ui::Bindings::Defaults();
    QStringList problems;
    table.apply(QStringLiteral("WHEEL_UP seek 10\nwheel_down seek -10\nCtrl+WHEEL_DOWN zoom -2\nplus zoom 1\n"),
                &problems);
    EXPECT_EQ(problems.size(), 1) << "'plus' is no key name";
    EXPECT_EQ(table.forGesture(zd::ui::Gesture::WheelUp), zd::ui::Make(CommandId::Seek, 10));
    EXPECT_EQ(table.forGesture(zd::ui::Gesture::WheelDown), zd::ui::Make(CommandId::Seek, -10));
    EXPECT_EQ(table.forGesture(zd::ui::Gesture::CtrlWheelDown), zd::ui::Make(CommandId::Zoom, -2));
    EXPECT_EQ(table.forGesture(zd::ui::Gesture::CtrlWheelUp), zd::ui::Make(CommandId::Zoom, 1));
    // The player's own keys for zoom.
    const zd::ui::Bindings defaults = zd::ui::Bindings::Defaults();
    for (const char *key : {"+", "="})
        EXPECT_EQ(defaults.forKey(QKeySequence(QString::fromLatin1(key))), zd::ui::Make(CommandId::Zoom, 1)) << key;
    EXPECT_EQ(defaults.forKey(QKeySequence(QStringLiteral("-"))), zd::ui::Make(CommandId::Zoom, -1));
    EXPECT_EQ(defaults.forKey(QKeySequence(QStringLiteral("0"))), zd::ui::Make(CommandId::ZoomReset));
}

// ---------------------------------------------------------------------------
// The window

// Frames whose red grows from left to right and green from top to bottom, so
// the colour of a pixel on screen says which frame point it shows. At
// 1600 x 1200 they are decoded at 1/2 for the window's video area.
Bytes GradientClip(int frames)
{
    constexpr int kW = 1600, kH = 1200;
    Container clip;
    clip.rate = 4;
    for (int i = 0; i < frames; ++i) {
        zd::container::Bitmap b;
        b.width = kW;
        b.height = kH;
        b.format = zd::container::PixelFormat::Rgb24;
        b.stride = kW * 3;
        b.pixels.resize(std::size_t(b.stride) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                std::uint8_t *p = b.pixels.data() + std::size_t(y) * b.stride + std::size_t(x) * 3;
                p[0] = std::uint8_t(x * 255 / (kW - 1));
                p[1] = std::uint8_t(y * 255 / (kH - 1));
                p[2] = std::uint8_t(60 + 40 * i);
            }
        clip.addFrame(Jpeg(b, 95));
    }
    return clip.build();
}

class ZoomTest : public WindowFixture {
protected:
    VideoImage *video() const { return V(*w).imgVideo; }

    // The video area as painted, without the texts over it.
    QImage Shot() const
    {
        QImage shot(video()->size(), QImage::Format_RGB32);
        shot.fill(Qt::magenta);
        video()->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        return shot;
    }

    void WaitForFrame() { ASSERT_TRUE(w->playback().waitForStill(std::chrono::seconds(10))); }

    void Wheel(QPoint at, int notches, Qt::KeyboardModifiers modifiers)
    {
        QWheelEvent event(QPointF(at), QPointF(video()->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(video(), &event);
    }
};

bool SameColour(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The key test: whichever way the zoom comes, the frame point under the
// pointer stays under it, on screen as in the arithmetic, and the zoomed
// frame is decoded at its full size.
TEST_F(ZoomTest, ZoomKeepsThePointUnderThePointer)
{
    TempFile clip(GradientClip(1));
    OpenFile(clip.path());
    video()->setFocus();
    ASSERT_EQ(w->playback().stats().decodeScale, 2);
    struct Case {
        const char *way;
        QPointF where; // as a share of the area
        std::function<void(QPoint)> zoom;
        double factor;
    };
    const Case cases[] = {
        {"+ at the centre", {0.5, 0.5}, [&](QPoint) { Key(Qt::Key_Plus); }, 1.25},
        {"= near the top left", {0.15, 0.2}, [&](QPoint) { Key(Qt::Key_Equal); }, 1.25},
        {"Ctrl+wheel, 3 notches at once", {0.8, 0.3},
         [&](QPoint p) { Wheel(p, 3, Qt::ControlModifier); }, std::pow(1.25, 3)},
        {"Ctrl+wheel, one notch after another", {0.3, 0.85},
         [&](QPoint p) {
             for (int i = 0; i < 4; ++i)
                 Wheel(p, 1, Qt::ControlModifier);
         },
         std::pow(1.25, 4)},
        {"+ twice, then - once, near the bottom right", {0.9, 0.9},
         [&](QPoint) {
             Key(Qt::Key_Plus);
             Key(Qt::Key_Plus);
             Key(Qt::Key_Minus);
         },
         1.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.way);
        Key(Qt::Key_0);
        WaitForFrame();
        const QPoint p(int(c.where.x() * video()->width()), int(c.where.y() * video()->height()));
        QTest::mouseMove(video(), p);
        const QPointF framePoint = video()->zoomView().toFrame(QPointF(p));
        const QRgb before = Shot().pixel(p);
        c.zoom(p);
        WaitForFrame();
        EXPECT_NEAR(video()->zoomView().factor(), c.factor, kEps);
        ExpectNear(video()->zoomView().toFrame(QPointF(p)), framePoint, 1e-6, "frame point");
        const QImage after = Shot();
        EXPECT_TRUE(SameColour(after.pixel(p), before, 4))
            << std::hex << after.pixel(p) << " for " << before;
        // A step away shows another point: the gradient is steep enough to tell.
        const QPoint aside = p.x() > 60 ? p - QPoint(40, 0) : p + QPoint(40, 0);
        EXPECT_FALSE(SameColour(after.pixel(aside), before, 4));
        EXPECT_TRUE(w->playback().fullSizeDecode());
        EXPECT_EQ(w->playback().stats().decodeScale, 1);
    }
    // Without the pointer over the video the keys zoom about its centre.
    Key(Qt::Key_0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(video(), &leave);
    const QPointF centre = QRectF(video()->rect()).center();
    const QPointF atCentre = video()->zoomView().toFrame(centre);
    Key(Qt::Key_Plus);
    ExpectNear(video()->zoomView().toFrame(centre), atCentre, 1e-6, "centre");
    // Zooming out at 1x, or a plain wheel (bound to nothing), does nothing.
    Key(Qt::Key_0);
    Key(Qt::Key_Minus);
    Wheel(video()->rect().center(), 2, Qt::NoModifier);
    EXPECT_FALSE(video()->zoomView().zoomed());
    EXPECT_FALSE(w->playback().fullSizeDecode());
}

// A drag pans a zoomed picture, and only as far as it still fills the area;
// at 1x a drag moves nothing.
TEST_F(ZoomTest, DragPansAndStopsAtTheEdges)
{
    TempFile clip(GradientClip(1));
    OpenFile(clip.path());
    video()->setFocus();
    const QPoint centre = video()->rect().center();
    auto drag = [&](QPoint by) {
        QTest::mousePress(video(), Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseMove(video(), centre + by / 2);
        QTest::mouseMove(video(), centre + by);
        QTest::mouseRelease(video(), Qt::LeftButton, Qt::NoModifier, centre + by);
    };
    drag({100, 50});
    EXPECT_EQ(video()->zoomView().pictureRect(), QRectF(video()->pictureRect()));

    QTest::mouseMove(video(), centre);
    for (int i = 0; i < 4; ++i)
        Key(Qt::Key_Plus);
    WaitForFrame();
    const QRectF start = video()->zoomView().pictureRect();
    drag({30, -20});
    ExpectNear(video()->zoomView().pictureRect().topLeft(), start.topLeft() + QPointF(30, -20), kEps, "a short drag");

    // Dragged far to the right and down, the frame's top-left corner sits in
    // the area's: red and green both near 0 there.
    drag({5000, 5000});
    ExpectNear(video()->zoomView().pictureRect().topLeft(), QPointF(0, 0), kEps, "top left");
    QImage shot = Shot();
    EXPECT_LE(qRed(shot.pixel(1, 1)), 6);
    EXPECT_LE(qGreen(shot.pixel(1, 1)), 6);
    // And far the other way: the bottom-right corner.
    drag({-5000, -5000});
    const QRectF end = video()->zoomView().pictureRect();
    EXPECT_NEAR(end.right(), video()->width(), kEps);
    EXPECT_NEAR(end.bottom(), video()->height(), kEps);
    shot = Shot();
    const QRgb corner = shot.pixel(video()->width() - 2, video()->height() - 2);
    EXPECT_GE(qRed(corner), 249);
    EXPECT_GE(qGreen(corner), 249);

    // The screenshot key saves the whole frame at its own size, not the part
    // on screen.
    QTemporaryDir pictures;
    const QByteArray saved = qgetenv("XDG_PICTURES_DIR");
    qputenv("XDG_PICTURES_DIR", QFile::encodeName(pictures.path()));
    QSignalSpy savedSpy(w.get(), &TFrmPlayer::frameSaved);
    Key(Qt::Key_S);
    ASSERT_TRUE(savedSpy.wait(20000));
    qputenv("XDG_PICTURES_DIR", saved);
    const QImage frame(savedSpy.at(0).at(0).toString());
    EXPECT_EQ(frame.size(), QSize(1600, 1200));
    EXPECT_LE(qRed(frame.pixel(0, 0)), 4);
    EXPECT_GE(qRed(frame.pixel(1599, 1199)), 251);
}

// 0 shows the whole picture again and frames go back to the display size;
// while playing, zoomed frames are decoded in full.
TEST_F(ZoomTest, ZeroResetsAndPlayingFollowsTheZoom)
{
    TempFile clip(GradientClip(8));
    OpenFile(clip.path());
    video()->setFocus();
    Key(Qt::Key_Plus);
    Key(Qt::Key_Plus);
    Play();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(w->playback().waitForNextFrame(std::chrono::seconds(10)));
        Tick(*w);
    }
    EXPECT_EQ(w->playback().stats().decodeScale, 1);
    EXPECT_EQ(w->playback().stats().pictureSize, QSize(1600, 1200));

    Key(Qt::Key_0);
    EXPECT_FALSE(video()->zoomView().zoomed());
    EXPECT_EQ(video()->zoomView().pictureRect(), QRectF(video()->pictureRect()));
    EXPECT_FALSE(w->playback().fullSizeDecode());
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(w->playback().waitForNextFrame(std::chrono::seconds(10)));
        Tick(*w);
    }
    EXPECT_EQ(w->playback().stats().decodeScale, 2);
    // The whole frame is on screen again: its corners are in the area's.
    const QImage shot = Shot();
    EXPECT_LE(qRed(shot.pixel(1, 1)), 8);
    EXPECT_GE(qRed(shot.pixel(video()->width() - 2, video()->height() - 2)), 247);
}

// Another file starts at 1x; full screen keeps the zoom and what it shows at
// the centre.
TEST_F(ZoomTest, AnotherFileStartsWholeAndFullScreenKeepsTheZoom)
{
    TempFile first(GradientClip(1));
    TempFile second(GradientClip(2));
    OpenFile(first.path());
    video()->setFocus();
    QTest::mouseMove(video(), QPoint(video()->width() / 3, video()->height() / 3));
    Key(Qt::Key_Plus);
    Key(Qt::Key_Plus);
    WaitForFrame();
    ASSERT_TRUE(video()->zoomView().zoomed());

    const QPointF centre = video()->zoomView().toFrame(QRectF(video()->rect()).center());
    const QSize windowed = video()->size();
    Run(CommandId::FullScreen);
    ASSERT_TRUE(WaitUntil([&] { return video()->size() != windowed; }));
    EXPECT_NEAR(video()->zoomView().factor(), 1.5625, kEps);
    ExpectNear(video()->zoomView().toFrame(QRectF(video()->rect()).center()), centre, 1e-6, "full screen centre");
    Run(CommandId::LeaveFullScreen);
    ASSERT_TRUE(WaitUntil([&] { return video()->size() == windowed; }));
    EXPECT_TRUE(video()->zoomView().zoomed());

    OpenFile(second.path());
    WaitForFrame();
    EXPECT_FALSE(video()->zoomView().zoomed());
    EXPECT_FALSE(w->playback().fullSizeDecode());
    EXPECT_EQ(w->playback().stats().decodeScale, 2);
}

// A list that runs on into its next file while playing keeps the zoom and
// goes on decoding in full; the next file chosen by hand starts at 1x.
TEST_F(ZoomTest, AListKeepsTheZoomAcrossItsJoinButNotAcrossNextFile)
{
    TempFile first(GradientClip(2));
    TempFile second(GradientClip(2));
    TempFile third(GradientClip(2));
    w->playback().openList({first.path(), second.path(), third.path()}, false);
    WaitForFrame();
    ASSERT_TRUE(WaitUntil([&] { return w->playback().loaded(); }));
    video()->setFocus();
    Key(Qt::Key_Plus);
    WaitForFrame();
    Play();
    for (int i = 0; i < 20 && w->playback().fileName() != second.path(); ++i) {
        ASSERT_TRUE(w->playback().waitForNextFrame(std::chrono::seconds(10)));
        Tick(*w);
    }
    ASSERT_EQ(w->playback().fileName(), second.path());
    EXPECT_NEAR(video()->zoomView().factor(), 1.25, kEps);
    EXPECT_TRUE(w->playback().fullSizeDecode());
    EXPECT_EQ(w->playback().stats().decodeScale, 1);

    Key(Qt::Key_PageDown);
    ASSERT_TRUE(WaitUntil([&] { return w->playback().fileName() == third.path(); }));
    EXPECT_FALSE(video()->zoomView().zoomed());
    EXPECT_FALSE(w->playback().fullSizeDecode());
}

} // namespace
