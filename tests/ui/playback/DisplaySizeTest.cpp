// The video area's size as the owner follows it while paused: a frame is
// decoded again only where a larger area can show more of it.

#include "EngineFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <vector>

using namespace zdtest;
using zd::playback::Playback;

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
        Container container;
        container.rate = 10;
        container.addFrame(SolidRgbJpeg(c.frame.width(), c.frame.height(), 200, 40, 40));
        TempFile clip(container.build());
        EnginePlayback e;
        Playback &p = *e.p;
        std::vector<QSize> shown;
        QObject::connect(&p, &Playback::frameReady,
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
