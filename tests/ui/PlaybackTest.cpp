// The playback controller driven through the real window: buttons, bars and
// menu items are clicked as a user would, and timer ticks are delivered by the
// test, so every step is deterministic.

#include "tests/support/ScratchFolder.h"
#include "tests/ui/UiTestSupport.h"

#include "ui/commands/ErrorBox.h"
#include "ui/window/VideoImage.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>

using namespace zdtest;
using zdtest::TempFile;

namespace {

struct StateProbe {
    bool loaded;
    bool playing;
    const char *caption;
    bool checked;
    bool readerOpen;
};

void ExpectState(TFrmPlayer &w, const std::string &path, StateProbe want, const char *where)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(w.playback().loaded(), want.loaded);
    EXPECT_EQ(w.playback().playing(), want.playing);
    EXPECT_EQ(V(w).tm_video->isActive(), want.playing);
    EXPECT_EQ(V(w).btnPlay->text(), QString::fromLatin1(want.caption));
    EXPECT_EQ(V(w).Play1->isChecked(), want.checked);
    EXPECT_EQ(ReaderHolds(path), want.readerOpen);
}

} // namespace

// No file -> paused -> playing -> paused -> playing, through both the buttons
// and the File menu, with the reader held open exactly while playing.
TEST_F(PlayerTest, StateTableThroughButtonsAndMenu)
{
    TempFile clip(SolidClip({kRed, kGreen, kBlue}, 1));
    EXPECT_FALSE(w->playback().loaded());
    EXPECT_EQ(V(*w).TrackBar1->maximum(), 0);
    Play(); // no file: nothing happens
    ExpectState(*w, clip.path(), {false, false, "Play", false, false}, "no file, Play");
    V(*w).Play1->trigger();
    ExpectState(*w, clip.path(), {false, false, "Play", false, false}, "no file, File > Play");

    OpenFile(clip.path());
    ExpectState(*w, clip.path(), {true, false, "Play", false, false}, "opened");
    EXPECT_EQ(w->playback().frameCount(), 3);
    EXPECT_EQ(w->playback().fps(), 1);
    EXPECT_EQ(V(*w).TrackBar1->maximum(), 3);
    EXPECT_EQ(PeriodMs(*w), 1000);
    EXPECT_TRUE(Near(ShownColour(*w), kRed));

    Play();
    ExpectState(*w, clip.path(), {true, true, "Pause", true, true}, "playing");
    V(*w).Play1->trigger();
    ExpectState(*w, clip.path(), {true, false, "Play", false, false}, "paused by File > Play");
    V(*w).Play1->trigger();
    ExpectState(*w, clip.path(), {true, true, "Pause", true, true}, "playing by File > Play");

    // File > Open runs the same path as the Open button.
    nextChoice = QString::fromStdString(clip.path());
    V(*w).Open->trigger();
    EXPECT_EQ(dialogShown, 2);
    ExpectState(*w, clip.path(), {true, false, "Play", false, false}, "reopened by File > Open");
    EXPECT_TRUE(errors.texts.isEmpty());
}

// Ticks show one frame each and move the position bar; the tick after the last
// frame rewinds to frame 0 and pauses; Play then starts again from frame 0.
TEST_F(PlayerTest, TicksShowFramesThenRewind)
{
    TempFile clip(SolidClip({kRed, kGreen, kBlue}, 1));
    OpenFile(clip.path());
    Play();
    const Rgb expected[] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 3; ++i) {
        Tick(*w);
        EXPECT_TRUE(Near(ShownColour(*w), expected[i])) << "frame " << i;
        EXPECT_EQ(V(*w).TrackBar1->value(), i);
        EXPECT_EQ(w->playback().currentFrame(), i + 1);
        EXPECT_TRUE(w->playback().playing());
    }
    Tick(*w); // past the last frame
    ExpectState(*w, clip.path(), {true, false, "Play", false, false}, "rewound");
    EXPECT_EQ(w->playback().currentFrame(), 0);
    EXPECT_EQ(V(*w).TrackBar1->value(), 0);
    EXPECT_TRUE(Near(ShownColour(*w), kRed));

    Play();
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kRed));
    EXPECT_EQ(w->playback().currentFrame(), 1);
    EXPECT_TRUE(errors.texts.isEmpty());
}

// Pause keeps the position: the frame after the last one shown comes next.
TEST_F(PlayerTest, PauseAndResumeContinue)
{
    TempFile clip(SolidClip({kRed, kGreen, kBlue}, 1));
    OpenFile(clip.path());
    Play();
    Tick(*w);
    Play(); // pause after frame 0
    EXPECT_FALSE(w->playback().playing());
    EXPECT_TRUE(Near(ShownColour(*w), kRed));
    Play();
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kGreen));
}

// Seeking while paused shows the chosen frame, so that the bar and the picture
// agree, and playback resumes from it; moving the bar to its end rewinds at
// the next tick.
TEST_F(PlayerTest, SeekWhilePausedAndPlaying)
{
    TempFile clip(SolidClip({kRed, kGreen, kBlue, kWhite}, 1));
    OpenFile(clip.path());

    V(*w).TrackBar1->setValue(2);
    EXPECT_EQ(w->playback().currentFrame(), 2);
    EXPECT_TRUE(Near(ShownColour(*w), kBlue)) << "the picture follows the bar";
    Play();
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kBlue));

    // While playing, the user drags the bar back to frame 1.
    V(*w).TrackBar1->setSliderDown(true);
    V(*w).TrackBar1->setSliderPosition(1);
    V(*w).TrackBar1->setSliderDown(false);
    EXPECT_EQ(w->playback().currentFrame(), 1);
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kGreen));

    // The bar's end is one past the last frame: the next tick rewinds.
    V(*w).TrackBar1->setValue(V(*w).TrackBar1->maximum());
    EXPECT_EQ(w->playback().currentFrame(), 4);
    Tick(*w);
    ExpectState(*w, clip.path(), {true, false, "Play", false, false}, "rewound after seek to end");
    EXPECT_TRUE(Near(ShownColour(*w), kRed));

    // The same while paused: Play, then one tick shows frame 0 and stops.
    V(*w).TrackBar1->setValue(V(*w).TrackBar1->maximum());
    Play();
    Tick(*w);
    EXPECT_FALSE(w->playback().playing());
    EXPECT_EQ(w->playback().currentFrame(), 0);
}

// A move by the user raises the change even when the position stays: here an
// arrow key at the end of the bar puts CurrentFrame back to the bar's value.
TEST_F(PlayerTest, UserMoveThatKeepsPositionStillReports)
{
    TempFile clip(SolidClip({kRed, kGreen}, 1));
    OpenFile(clip.path());
    // A bar that shows 2 while the next frame is 0.
    w->playback().seekTo(0);
    {
        const QSignalBlocker quiet(V(*w).TrackBar1);
        V(*w).TrackBar1->setValue(2);
    }
    V(*w).TrackBar1->setValue(2); // code setting the same position: no change
    EXPECT_EQ(w->playback().currentFrame(), 0);
    QTest::keyClick(V(*w).TrackBar1, Qt::Key_Right); // the user: a change
    EXPECT_EQ(w->playback().currentFrame(), 2);

    // Pressing and releasing the thumb without moving it ends a drag.
    w->playback().seekTo(0);
    {
        const QSignalBlocker quiet(V(*w).TrackBar1);
        V(*w).TrackBar1->setValue(1);
    }
    QStyleOptionSlider option;
    option.initFrom(V(*w).TrackBar1);
    option.orientation = Qt::Horizontal;
    option.minimum = V(*w).TrackBar1->minimum();
    option.maximum = V(*w).TrackBar1->maximum();
    option.sliderPosition = option.sliderValue = V(*w).TrackBar1->value();
    option.subControls = QStyle::SC_SliderHandle;
    const QPoint thumb = V(*w).TrackBar1->style()
                             ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, V(*w).TrackBar1)
                             .center();
    QTest::mousePress(V(*w).TrackBar1, Qt::LeftButton, {}, thumb);
    QTest::mouseRelease(V(*w).TrackBar1, Qt::LeftButton, {}, thumb);
    EXPECT_EQ(V(*w).TrackBar1->value(), 1);
    EXPECT_EQ(w->playback().currentFrame(), 1);
}

struct SpeedCase {
    std::uint8_t fps;
    int slow, normal, fast; // intervals in ms
};

class SpeedTest : public PlayerTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedTest, IntervalsAtEachSpeed)
{
    const SpeedCase c = GetParam();
    TempFile clip(SolidClip({kRed}, c.fps));
    OpenFile(clip.path());
    EXPECT_EQ(V(*w).TrackBar2->value(), 2);
    EXPECT_EQ(PeriodMs(*w), c.normal);
    V(*w).TrackBar2->setValue(1);
    EXPECT_EQ(PeriodMs(*w), c.slow);
    V(*w).TrackBar2->setValue(3);
    EXPECT_EQ(PeriodMs(*w), c.fast);
    V(*w).TrackBar2->setValue(2);
    EXPECT_EQ(PeriodMs(*w), c.normal);
}

INSTANTIATE_TEST_SUITE_P(Rates, SpeedTest,
                         ::testing::Values(SpeedCase{1, 1000, 1000, 500}, SpeedCase{10, 250, 100, 50},
                                           SpeedCase{25, 125, 40, 20}, SpeedCase{30, 100, 33, 16},
                                           SpeedCase{100, 32, 10, 5}, SpeedCase{255, 12, 3, 1}));

// The slow rate of existing installations: rounding in extended precision
// makes the multiples of 10 differ from a plain ceiling of 3 x fps / 10.
TEST(SlowRate, MultiplesOfTenAndTheRest)
{
    const int tens[] = {4,  6,  10, 12, 16, 18, 22, 24, 28, 31, 34, 36, 40,
                        42, 46, 48, 52, 55, 58, 61, 64, 66, 70, 72, 76};
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(zd::playback::Playback::SpeedRate(std::uint16_t(10 * (i + 1)), zd::playback::Speed::Slow), tens[i]) << "fps " << 10 * (i + 1);
    for (int fps = 1; fps <= 255; ++fps) {
        if (fps % 10 == 0)
            continue;
        EXPECT_EQ(zd::playback::Playback::SpeedRate(std::uint16_t(fps), zd::playback::Speed::Slow), (3 * fps + 9) / 10) << "fps " << fps;
    }
}

// A move of the speed bar that leaves the rate as it was (the end of a drag, an
// arrow key at the bar's end) keeps the running timer's period: the next frame
// is not put off.
TEST_F(PlayerTest, SpeedBarMoveWithoutNewRateKeepsThePeriod)
{
    TempFile clip(SolidClip({kRed, kGreen}, 1));
    OpenFile(clip.path());
    Play();
    QTest::qWait(300);
    ASSERT_LT(V(*w).tm_video->remainingTime(), 900);
    V(*w).TrackBar2->setSliderDown(true);
    V(*w).TrackBar2->setSliderDown(false); // a drag that ends where it started
    EXPECT_LT(V(*w).tm_video->remainingTime(), 950);
    QTest::keyClick(V(*w).TrackBar2, Qt::Key_Right); // a new rate does restart it
    EXPECT_EQ(PeriodMs(*w), 500);
    EXPECT_GT(V(*w).tm_video->remainingTime(), 400);
}

// The speed bar without a file keeps the interval; the next open puts it back
// to 2 with the file's own rate.
TEST_F(PlayerTest, SpeedBarWithoutFileThenOpen)
{
    const int before = PeriodMs(*w);
    V(*w).TrackBar2->setValue(3);
    EXPECT_EQ(PeriodMs(*w), before);
    TempFile clip(SolidClip({kRed}, 25));
    OpenFile(clip.path());
    EXPECT_EQ(V(*w).TrackBar2->value(), 2);
    EXPECT_EQ(PeriodMs(*w), 40);
}

// A container with no frame to play opens paused and Play's first tick ends
// playback at frame 0. A count of 65536 is no longer seen as 0: every frame of
// a long recording counts (its 65536 entries all name one frame, which the
// open shows, and the first tick shows it again).
TEST_F(PlayerTest, ContainersWithoutPlayableFramesAndCountsPast16Bits)
{
    TempFile first(SolidClip({kGreen}, 1));
    struct Case {
        std::int32_t count;
        bool withFrame;
        Rgb shown;
        bool endsAtFirstTick;
    };
    for (const Case &k : {Case{0, false, kGreen, true}, Case{65536, true, kBlue, false}}) {
        SCOPED_TRACE(k.count);
        OpenFile(first.path());
        zdtest::Container c;
        c.rate = 1;
        c.frameCount = k.count;
        if (k.withFrame) {
            c.addFrame(zdtest::SolidRgbJpeg(16, 16, kBlue.r, kBlue.g, kBlue.b));
            c.entries.resize(std::size_t(k.count), c.entries.front());
        }
        TempFile empty(c.build());
        OpenFile(empty.path());
        ExpectState(*w, empty.path(), {true, false, "Play", false, false}, "opened");
        EXPECT_EQ(w->playback().frameCount(), k.count);
        EXPECT_EQ(V(*w).TrackBar1->maximum(), k.count);
        EXPECT_TRUE(Near(ShownColour(*w), k.shown));
        Play();
        EXPECT_TRUE(w->playback().playing());
        Tick(*w);
        if (k.endsAtFirstTick) {
            ExpectState(*w, empty.path(), {true, false, "Play", false, false}, "ended");
            EXPECT_EQ(w->playback().currentFrame(), 0);
        } else {
            EXPECT_TRUE(w->playback().playing());
            EXPECT_EQ(w->playback().currentFrame(), 1);
            Play();
        }
    }
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(' ').toStdString();
}

// Cancelling Open leaves playback running; a file that cannot be played stops
// it, keeps the picture and leaves Play without effect. Unopenable, wrong
// signature and a frame rate of 0 are all refused the same way, silently.
TEST_F(PlayerTest, OpenCancelledOrRefusedWhilePlaying)
{
    TempFile clip(SolidClip({kBlue, kRed}, 1));
    OpenFile(clip.path());
    Play();
    Tick(*w);
    nextChoice.clear();
    V(*w).btnOpen->click();
    ExpectState(*w, clip.path(), {true, true, "Pause", true, true}, "cancelled");

    zdtest::Container wrongSignature;
    wrongSignature.signature = "KQCAX";
    wrongSignature.addFrame(zdtest::SolidRgbJpeg(8, 8, 1, 2, 3));
    zdtest::Container rateZero;
    rateZero.rate = 0;
    rateZero.addFrame(zdtest::SolidRgbJpeg(8, 8, 1, 2, 3));
    TempFile bad1(wrongSignature.build()), bad2(rateZero.build()), bad3(zdtest::Bytes(20, 0));
    for (const std::string &path : {zdtest::MissingPath(), bad1.path(), bad2.path(), bad3.path()}) {
        SCOPED_TRACE(path);
        OpenFile(clip.path());
        Play();
        Tick(*w);
        OpenFile(path);
        ExpectState(*w, path, {false, false, "Play", false, false}, "refused");
        EXPECT_FALSE(ReaderHolds(clip.path()));
        EXPECT_TRUE(Near(ShownColour(*w), kBlue));
        EXPECT_EQ(w->playback().frameCount(), 2);
        Play();
        EXPECT_FALSE(w->playback().playing());
    }
    EXPECT_TRUE(errors.texts.isEmpty());
}

// A path far longer than 255 bytes opens like any other.
TEST_F(PlayerTest, FileInADeepFolderOpens)
{
    const ScratchFolder base("zd-deep");
    std::filesystem::path dir = base.path();
    for (int i = 0; i < 8; ++i)
        dir /= std::string(40, char('a' + i));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "clip.kqc").string();
    ASSERT_GT(path.size(), 300u);
    {
        const zdtest::Bytes bytes = SolidClip({kGreen}, 5);
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    OpenFile(path);
    EXPECT_TRUE(w->playback().loaded());
    EXPECT_TRUE(Near(ShownColour(*w), kGreen));
}

// A frame that fails while playing is reported once; playback pauses in the
// clean paused state with the position past the frame, so Play goes on with
// the next one.
TEST_F(PlayerTest, FailingFrameReportedOnceThenPausedPastIt)
{
    zdtest::Container c;
    c.rate = 1;
    c.addFrame(zdtest::SolidRgbJpeg(16, 16, kRed.r, kRed.g, kRed.b));
    c.addFrame(zdtest::Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
    c.addFrame(zdtest::SolidRgbJpeg(16, 16, kBlue.r, kBlue.g, kBlue.b));
    TempFile clip(c.build());
    OpenFile(clip.path());
    Play();
    Tick(*w);
    Tick(*w);
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_EQ(errors.texts[0], QStringLiteral("JPEG error #53."));
    ExpectState(*w, clip.path(), {true, false, "Play", false, false}, "paused on the failing frame");
    EXPECT_EQ(w->playback().currentFrame(), 2);
    EXPECT_EQ(V(*w).TrackBar1->value(), 1);
    EXPECT_TRUE(Near(ShownColour(*w), kRed));
    Tick(*w); // a tick that was already queued does nothing more
    EXPECT_EQ(errors.texts.size(), 1);

    Play();
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kBlue));
    EXPECT_EQ(V(*w).TrackBar1->value(), 2);
    EXPECT_EQ(errors.texts.size(), 1);
}

// Play's reopen failing while playing ends in the same clean paused state.
TEST_F(PlayerTest, ReopenFailingWhilePlayingPauses)
{
    const std::string path = zdtest::MissingPath();
    {
        TempFile clip(SolidClip({kRed, kGreen}, 1));
        std::filesystem::copy_file(clip.path(), path);
    }
    OpenFile(path);
    Play();
    Tick(*w);
    std::filesystem::remove(path); // the reader's handle keeps the old file readable
    Play();
    EXPECT_FALSE(w->playback().playing());
    EXPECT_FALSE(V(*w).tm_video->isActive());
    EXPECT_EQ(V(*w).btnPlay->text(), QStringLiteral("Play"));
    EXPECT_FALSE(V(*w).Play1->isChecked());
    Play(); // paused, reopen fails: nothing changes
    EXPECT_FALSE(w->playback().playing());
    EXPECT_TRUE(errors.texts.isEmpty());
}

// Frame 0 failing during an open is reported, and the file is not left locked.
TEST_F(PlayerTest, FailingFirstFrameOnOpen)
{
    zdtest::Container c;
    c.rate = 1;
    c.addFrame(zdtest::Bytes{1, 2, 3});
    TempFile clip(c.build());
    OpenFile(clip.path());
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_EQ(errors.texts[0], QStringLiteral("JPEG error #53."));
    EXPECT_FALSE(ReaderHolds(clip.path()));
    EXPECT_FALSE(w->playback().playing());
}

// Closing the window stops playback, lets the file go and blanks the picture.
TEST_F(PlayerTest, CloseStopsAndBlanks)
{
    TempFile clip(SolidClip({kWhite}, 1));
    OpenFile(clip.path());
    Play();
    Tick(*w);
    EXPECT_TRUE(Near(ShownColour(*w), kWhite));
    V(*w).exit->trigger();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->playback().loaded());
    EXPECT_FALSE(w->playback().playing());
    EXPECT_FALSE(V(*w).tm_video->isActive());
    EXPECT_FALSE(ReaderHolds(clip.path()));
    EXPECT_EQ(V(*w).imgVideo->content(), VideoImage::Content::Black);
    EXPECT_TRUE(Near(ShownColour(*w), Rgb{0, 0, 0}, 0));
    EXPECT_EQ(V(*w).btnPlay->text(), QStringLiteral("Pause")) << "Stop leaves the caption alone";
}

// A file named on the command line plays at once; one that cannot be opened
// leaves the window without a file; a broken frame 0 is reported after the
// window has opened, and nothing plays.
TEST(CommandLine, StartUpOpensAndPlaysTheFirstArgument)
{
    ErrorLog errors;
    TempFile good(SolidClip({kGreen, kRed}, 1));
    zdtest::Container broken;
    broken.rate = 1;
    broken.addFrame(zdtest::Bytes{9, 9, 9});
    TempFile bad(broken.build());

    struct Case {
        QStringList args;
        bool loaded, playing;
        int errors;
    };
    const Case cases[] = {
        {{"zoduduzo", QString::fromStdString(good.path()), "second-ignored"}, true, true, 0},
        {{"zoduduzo", QString::fromStdString(zdtest::MissingPath())}, false, false, 0},
        {{"zoduduzo", QString::fromStdString(bad.path())}, false, false, 1},
        {{"zoduduzo"}, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        errors.texts.clear();
        TFrmPlayer w;
        Patient(w);
        w.setStartOptions({.arguments = c.args});
        w.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.playback().loaded(), c.loaded);
        EXPECT_EQ(w.playback().playing(), c.playing);
        EXPECT_EQ(V(w).Play1->isChecked(), c.playing);
        EXPECT_EQ(errors.texts.size(), c.errors);
        EXPECT_EQ(V(w).btnPlay->text(), c.playing ? w.PauseCaption : w.PlayCaption);
        w.close();
        EXPECT_FALSE(ReaderHolds(bad.path()));
    }
}

// File > About (Help is hidden, so the item is triggered by code) shows the
// About window modally; its nested loop keeps playback going.
TEST_F(PlayerTest, AboutWindowKeepsPlaybackRunning)
{
    // Long enough (8 s) that playback cannot end before the check sees it run.
    TempFile clip(SolidClip(std::vector<Rgb>(200, kGreen), 25));
    OpenFile(clip.path());
    Play();
    int framesWhileOpen = -1;
    bool sawDialog = false;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *about = QApplication::activeModalWidget();
        if (!about)
            return;
        sawDialog = true;
        if (w->playback().currentFrame() >= 2 || waited.elapsed() > 5000) {
            framesWhileOpen = w->playback().currentFrame();
            about->close();
        }
    });
    poll.start(10);
    V(*w).About->trigger();
    poll.stop();
    EXPECT_TRUE(sawDialog);
    EXPECT_GE(framesWhileOpen, 2) << "ticks ran while the About window was open";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
