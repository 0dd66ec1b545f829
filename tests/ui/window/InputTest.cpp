// The main window driven as a user drives it: every key, the full-screen mode, drops
// and the readout, checked by what the window's own handlers leave behind.

#include "tests/ui/window/WindowFixture.h"
#include "ui/fullscreen/FullScreen.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/texts/PositionReadout.h"

#include "container/vread.h"
#include "ui/window/VideoImage.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <functional>

namespace {

using namespace zdtest;

// Drives the main window with synthetic keys, mouse events and drops, then checks what its
// handlers left behind: control values, the picture's colour, the playback state and whether the
// clip's reader is open. The tests build small clips whose frame colours and numbers are known in
// advance, so the colour on screen tells which frame was drawn. The fixture supplies the window
// `w` and the counters `errors` and `dialogShown`, which is why tests take a baseline before
// comparing. Playback is advanced by explicit `Tick` calls, so a test decides how many frames have
// been drawn. Tables of cases often run on one window without a reset, and there the order of the
// rows matters.
class InputTest : public WindowFixture {
protected:
    // The centre pixel of the frame on screen.
    QColor BitmapColour() const { return ShownColour(*w); }
};

// Builds `count` frames in a repeating cycle of four colours, so frame i has colour i % 4 and
// neighbouring frames always differ. Frames(4) ends on white, while the last frame of Frames(25),
// number 24, is red again. A count of zero gives an empty list.
std::vector<Rgb> Frames(int count)
{
    const Rgb cycle[] = {kRed, kGreen, kBlue, kWhite};
    std::vector<Rgb> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(cycle[i % 4]);
    return frames;
}

// ---------------------------------------------------------------------------
// The window as it was

// Everything a user sees of the window's own controls, one line per control.
std::string Describe(TFrmPlayer &w)
{
    QStringList lines;
    lines << QStringLiteral("window %1x%2 min %3x%4 max %5x%6 title %7")
                 .arg(w.width()).arg(w.height()).arg(w.minimumWidth()).arg(w.minimumHeight())
                 .arg(w.maximumWidth()).arg(w.maximumHeight()).arg(w.windowTitle());
    // Unnamed children are skipped along with the extras: without an object name there is nothing
    // stable to identify them by in the text.
    for (QWidget *child : w.findChildren<QWidget *>()) {
        // The readout and the statistics over the video are the extras. own.
        if (child->objectName().isEmpty() || child->objectName() == QStringLiteral("positionReadout") ||
            child->objectName() == QStringLiteral("playbackStats") ||
            child->objectName() == QStringLiteral("overlayMessage") ||
            child->objectName() == QStringLiteral("seekPreview"))
            continue;
        QString text;
        if (auto *button = qobject_cast<QPushButton *>(child))
            text = button->text();
        if (auto *slider = qobject_cast<QSlider *>(child))
            text = QStringLiteral("%1..%2 at %3").arg(slider->minimum()).arg(slider->maximum()).arg(slider->value());
        const QRect g = child->geometry();
        // Visibility is asked relative to the window, so a control counts as visible if it would
        // appear whenever the window itself is shown. With arg(bool) this prints as 1 or 0.
        lines << QStringLiteral("%1 %2,%3 %4x%5 %6 %7")
                     .arg(child->objectName()).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
                     .arg(child->isVisibleTo(&w)).arg(text);
    }
    // Actions are no widgets, so the search above does not find them and they need a pass of their
    // own.
    for (QAction *action : w.findChildren<QAction *>())
        lines << QStringLiteral("action %1 '%2' visible %3 shortcut '%4'")
                     .arg(action->objectName(), action->text()).arg(action->isVisible())
                     .arg(action->shortcut().toString());
    // Sorting makes the text independent of the order in which the children were created, so two
    // windows compare equal when their controls are equal.
    lines.sort();
    return lines.join(u'\n').toStdString();
}

TEST_F(InputTest, AttachingChangesNothingOfTheWindow)
{
    // One window with the extras attached before it is shown, as the program
    // does, and one without.
    TFrmPlayer plain;
    TFrmPlayer extended;
    for (TFrmPlayer *window : {&plain, &extended}) {
        Patient(*window);
        window->setStartOptions({.arguments = QStringList{QStringLiteral("zoduduzo")}});
        window->show();
    }
    // Pending show and layout events have to be handled first, or the geometry read below could be
    // from before the layout.
    QCoreApplication::processEvents();
    const std::string described = Describe(plain);
    // Equality of the two descriptions alone would also hold if both were wrong in the same way,
    // so one button and one action are pinned to fixed values. The line reads: name, x,y, width x
    // height, visible, text; here 62 by 31 pixels at 67,8.
    EXPECT_NE(described.find("btnPlay 67,8 62x31 1 Play"), std::string::npos) << described;
    EXPECT_NE(described.find("action Play1 'Play' visible 1 shortcut ''"), std::string::npos) << described;
    EXPECT_EQ(Describe(extended), described);
    EXPECT_EQ(V(extended).imgVideo->size(), QSize(630, 354));
    // The overlay and the key list are the only additions.
    EXPECT_FALSE(extended.findChild<QLabel *>(QStringLiteral("positionReadout"))->isVisible());
    plain.close();
    extended.close();
}

// ---------------------------------------------------------------------------
// Space

TEST_F(InputTest, VideoAreaHasTheFocusAtStartAndAfterAClick)
{
    EXPECT_EQ(QApplication::focusWidget(), V(*w).imgVideo);
    // The focus is moved away first, otherwise the check after the click would pass even if the
    // click did nothing.
    V(*w).TrackBar2->setFocus();
    QTest::mouseClick(V(*w).imgVideo, Qt::LeftButton, Qt::NoModifier, V(*w).imgVideo->rect().center());
    EXPECT_EQ(QApplication::focusWidget(), V(*w).imgVideo);
    // Tab moves on from it as usual.
    Key(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), V(*w).imgVideo);

    // A window made with the extras before it is shown, as the program does.
    TFrmPlayer fresh;
    Patient(fresh);
    fresh.setStartOptions({.arguments = QStringList{QStringLiteral("zoduduzo")}});
    fresh.show();
    fresh.activateWindow();
    // QApplication::focusWidget() reports a widget of the active window, so the fresh window must
    // be active before the focus can be checked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fresh));
    EXPECT_EQ(QApplication::focusWidget(), V(fresh).imgVideo);
    fresh.close();
}

TEST_F(InputTest, SpaceTogglesPlayOnceAndAFocusedButtonTakesItAsAPress)
{
    zdtest::TempFile clip(SolidClip(Frames(4), 2));
    OpenFile(clip.path());
    ASSERT_TRUE(w->playback().loaded());
    // Taken after OpenFile, because opening the clip goes through the dialog and raises the
    // counter by one.
    const int dialogsBefore = dialogShown;

    struct Focus {
        const char *name;
        QWidget *widget;
    };
    // A bar has no use for Space, so there it is the player's key.
    const Focus focuses[] = {{"video", V(*w).imgVideo}, {"TrackBar1", V(*w).TrackBar1}, {"TrackBar2", V(*w).TrackBar2},
                             {"btnPlay", V(*w).btnPlay}};
    for (const Focus &f : focuses) {
        SCOPED_TRACE(f.name);
        f.widget->setFocus();
        // The spy is made anew for each widget, so its count starts at zero and covers just the
        // two key presses of this round.
        QSignalSpy playClicks(V(*w).btnPlay, &QPushButton::clicked);
        // Space on the focused button arrives as a click and toggles playback through it;
        // elsewhere the player's key handling toggles it without a click. Hence one click per
        // press for btnPlay and none for the others. A toggle handled by both routes would start
        // and stop at once, and the playing check would fail.
        const int pressed = f.widget == V(*w).btnPlay ? 1 : 0;

        Key(Qt::Key_Space);
        EXPECT_TRUE(w->playback().playing());
        EXPECT_TRUE(V(*w).tm_video->isActive());
        EXPECT_EQ(V(*w).btnPlay->text(), QStringLiteral("Pause"));
        EXPECT_TRUE(V(*w).Play1->isChecked());
        // The reader is open while the clip plays and closed again by the pause, which the second
        // half of the round checks.
        EXPECT_TRUE(ReaderHolds(clip.path()));
        EXPECT_EQ(playClicks.count(), pressed);

        Key(Qt::Key_Space);
        EXPECT_FALSE(w->playback().playing());
        EXPECT_FALSE(V(*w).tm_video->isActive());
        EXPECT_EQ(V(*w).btnPlay->text(), QStringLiteral("Play"));
        EXPECT_FALSE(V(*w).Play1->isChecked());
        EXPECT_FALSE(ReaderHolds(clip.path()));
        // The spy still holds the click of the first press, so the expected total is 2 for the
        // button and 0 otherwise.
        EXPECT_EQ(playClicks.count(), 2 * pressed);
    }
    EXPECT_EQ(dialogShown, dialogsBefore);

    // On the focused Open button, Space opens the dialog and plays nothing.
    V(*w).btnOpen->setFocus();
    Key(Qt::Key_Space);
    EXPECT_EQ(dialogShown, dialogsBefore + 1);
    EXPECT_FALSE(w->playback().playing());
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(InputTest, FocusedBarsKeepTheirOwnKeys)
{
    zdtest::TempFile clip(SolidClip(Frames(25), 2));
    OpenFile(clip.path());
    struct Case {
        QSlider *bar;
        int key;
        int position;
    };
    // The rows build on each other. The speed bar starts at 2 and goes to 3, back to 2, then to
    // its minimum 1. The position bar starts at 0, moves by a single frame to 1, jumps to its
    // maximum 25 and comes back to 24. With the video focused the same keys seek by 5 seconds, and
    // End stops at 24.
    const Case cases[] = {
        {V(*w).TrackBar2, Qt::Key_Right, 3}, {V(*w).TrackBar2, Qt::Key_Left, 2}, {V(*w).TrackBar2, Qt::Key_Home, 1},
        {V(*w).TrackBar1, Qt::Key_Right, 1}, {V(*w).TrackBar1, Qt::Key_End, 25}, {V(*w).TrackBar1, Qt::Key_Left, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bar->objectName().toStdString() << " key " << c.key);
        // The other bar is read before the key, so a key that reached both bars would show up as a
        // change here.
        const int otherBefore = (c.bar == V(*w).TrackBar1 ? V(*w).TrackBar2 : V(*w).TrackBar1)->value();
        c.bar->setFocus();
        Key(c.key);
        EXPECT_EQ(c.bar->value(), c.position);
        EXPECT_EQ((c.bar == V(*w).TrackBar1 ? V(*w).TrackBar2 : V(*w).TrackBar1)->value(), otherBefore);
    }
    // The player's other keys still act with a bar focused.
    V(*w).TrackBar2->setFocus();
    // The table left the speed bar at 1 after Home, so one step up gives 2.
    Key(Qt::Key_BracketRight);
    EXPECT_EQ(V(*w).TrackBar2->value(), 2);
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(InputTest, SpaceWithoutAFileDoesNothing)
{
    Key(Qt::Key_Space);
    EXPECT_FALSE(w->playback().playing());
    EXPECT_FALSE(V(*w).tm_video->isActive());
    EXPECT_EQ(V(*w).btnPlay->text(), QStringLiteral("Play"));
}

// ---------------------------------------------------------------------------
// Frame steps

TEST_F(InputTest, FrameStepsShowTheFrameAtOnceAndStayPausedWithTheReaderClosed)
{
    zdtest::TempFile clip(SolidClip({kRed, kGreen, kBlue, kWhite}, 2));
    OpenFile(clip.path());
    ASSERT_TRUE(Near(BitmapColour(), kRed));

    struct Step {
        int key;
        int shown;   // frame on screen and on the position bar afterwards
        Rgb colour;
    };
    // Each row starts from the frame the row before it reached. The repeated rows at both ends
    // check that a step beyond the clip changes neither the picture nor the bar.
    const Step steps[] = {
        {Qt::Key_Period, 1, kGreen}, {Qt::Key_Period, 2, kBlue}, {Qt::Key_Period, 3, kWhite},
        {Qt::Key_Period, 3, kWhite}, // no frame after the last
        {Qt::Key_Comma, 2, kBlue},   {Qt::Key_Comma, 1, kGreen}, {Qt::Key_Comma, 0, kRed},
        {Qt::Key_Comma, 0, kRed},    // none before the first
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << "key " << s.key << " to frame " << s.shown);
        Key(s.key);
        EXPECT_TRUE(Near(BitmapColour(), s.colour));
        EXPECT_TRUE(Near(ShownColour(*w), s.colour));
        EXPECT_EQ(V(*w).TrackBar1->value(), s.shown);
        // The bar names the frame on screen, while currentFrame() names the one that comes next.
        // After the first step these are 1 and 2; on the last frame they are 3 and 4, the latter
        // equal to the frame count.
        EXPECT_EQ(w->playback().currentFrame(), s.shown + 1);
        EXPECT_FALSE(w->playback().playing());
        EXPECT_FALSE(V(*w).tm_video->isActive());
        EXPECT_EQ(V(*w).btnPlay->text(), QStringLiteral("Play"));
        // Closed: a second opener gets the file.
        EXPECT_EQ(vread::OpenContainer(clip.path()), 0);
        // The open made for this check has to be given back, or the file would still be held when
        // the next key needs it.
        vread::CloseContainer();
    }
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(InputTest, PlayCarriesOnAfterTheSteppedFrame)
{
    zdtest::TempFile clip(SolidClip({kRed, kGreen, kBlue, kWhite}, 2));
    OpenFile(clip.path());
    Key(Qt::Key_Period);
    Key(Qt::Key_Period); // blue, frame 2
    Key(Qt::Key_Space);
    ASSERT_TRUE(w->playback().playing());
    // The steps left frame 2 on screen and frame 3 as the next one. The first tick must therefore
    // draw frame 3, white, neither repeating blue nor starting over with red.
    Tick(*w);
    EXPECT_TRUE(Near(BitmapColour(), kWhite));
    EXPECT_EQ(V(*w).TrackBar1->value(), 3);
}

TEST_F(InputTest, StepKeysLeavePlaybackAlone)
{
    zdtest::TempFile clip(SolidClip({kRed, kGreen, kBlue, kWhite}, 2));
    OpenFile(clip.path());
    Play();
    Tick(*w); // red, frame 0
    Key(Qt::Key_Period);
    Key(Qt::Key_Period);
    EXPECT_TRUE(w->playback().playing());
    // One tick drew frame 0 and made frame 1 the next. Had the two step keys acted, the bar would
    // stand at 2, so 0 and 1 show that they were ignored while playing.
    EXPECT_EQ(V(*w).TrackBar1->value(), 0);
    EXPECT_EQ(w->playback().currentFrame(), 1);
    EXPECT_TRUE(ReaderHolds(clip.path()));
}

TEST_F(InputTest, FrameThatCannotBeDecodedIsReportedOnceAndSteppedOver)
{
    zdtest::Container c;
    c.rate = 2;
    // Frames 0 and 2 are valid and differ in colour, so the picture tells whether the broken frame
    // between them was drawn over, kept out or passed.
    c.addFrame(zdtest::SolidRgbJpeg(16, 16, kRed.r, kRed.g, kRed.b));
    c.addFrame(zdtest::Bytes(64, 0x55)); // not JPEG
    c.addFrame(zdtest::SolidRgbJpeg(16, 16, kBlue.r, kBlue.g, kBlue.b));
    zdtest::TempFile clip(c.build());
    OpenFile(clip.path());
    Key(Qt::Key_Period);
    EXPECT_EQ(errors.texts.size(), 1);
    // The picture stays on the last frame that could be decoded, but the bar moves on to the
    // failing one. That advance is what lets the next step reach frame 2 instead of trying frame 1
    // again. Colours are compared with Near because JPEG is lossy and need not return the exact
    // values.
    EXPECT_TRUE(Near(BitmapColour(), kRed));
    EXPECT_EQ(V(*w).TrackBar1->value(), 1);
    EXPECT_FALSE(w->playback().playing());
    // The failing path must release the reader just as a successful step does.
    EXPECT_FALSE(ReaderHolds(clip.path()));

    // The next step lands on the frame after the failing one, without a second
    // error.
    Key(Qt::Key_Period);
    EXPECT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(Near(BitmapColour(), kBlue));
    EXPECT_EQ(V(*w).TrackBar1->value(), 2);
}

// ---------------------------------------------------------------------------
// Seeking and speed

TEST_F(InputTest, SeekKeysMoveThePositionBarAndClamp)
{
    // 25 frames at 2 per second: 5 seconds are 10 frames; the bar ends at 25,
    // End goes to the last frame, 24.
    zdtest::TempFile clip(SolidClip(Frames(25), 2));
    OpenFile(clip.path());

    struct Seek {
        int key;
        int position;
    };
    // Rows continue from one another: 0 + 10 = 10, then 20, then 30 clamped to 25, where another
    // Right changes nothing. Left gives 25 - 10 = 15, Home 0, and Left from there would be -10,
    // clamped to 0.
    const Seek seeks[] = {
        {Qt::Key_Right, 10}, {Qt::Key_Right, 20}, {Qt::Key_Right, 25}, {Qt::Key_Right, 25},
        {Qt::Key_Left, 15},  {Qt::Key_Home, 0},   {Qt::Key_Left, 0},   {Qt::Key_End, 24},
        {Qt::Key_Home, 0},
    };
    // With a bar focused, the arrows, Home and End would go to that bar, so the video needs the
    // focus for these keys to be seeks.
    V(*w).imgVideo->setFocus();
    for (const Seek &s : seeks) {
        SCOPED_TRACE(testing::Message() << "key " << s.key << " to " << s.position);
        // A seek makes the frame it reaches the next one; End shows the last
        // frame, after which the one past it comes next.
        Key(s.key);
        EXPECT_EQ(V(*w).TrackBar1->value(), s.position);
        EXPECT_EQ(w->playback().currentFrame(), s.key == Qt::Key_End ? 25 : s.position);
        EXPECT_FALSE(w->playback().playing());
    }

    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(InputTest, EndShowsTheLastFrameAndPlayThenRewinds)
{
    zdtest::TempFile clip(SolidClip(Frames(4), 2));
    OpenFile(clip.path());
    // Paused, End shows the last frame at once.
    Key(Qt::Key_End);
    EXPECT_TRUE(Near(BitmapColour(), kWhite));
    EXPECT_EQ(V(*w).TrackBar1->value(), 3);
    Key(Qt::Key_Home);
    Play();
    Tick(*w);
    EXPECT_TRUE(Near(BitmapColour(), kRed));
    Key(Qt::Key_End);
    // While playing, End does not draw by itself. It makes frame 3 the next one and leaves the
    // drawing to the following tick, unlike the paused case above, where the picture changes at
    // once.
    EXPECT_EQ(w->playback().currentFrame(), 3);
    Tick(*w);
    EXPECT_TRUE(Near(BitmapColour(), kWhite));
    EXPECT_EQ(V(*w).TrackBar1->value(), 3);
    // No frame is left after the last, so this tick ends playback and puts the clip back to frame
    // 0, with the bar at 0 and the red picture shown.
    Tick(*w);
    EXPECT_FALSE(w->playback().playing());
    EXPECT_EQ(V(*w).TrackBar1->value(), 0);
    EXPECT_TRUE(Near(BitmapColour(), kRed));
}

TEST_F(InputTest, SpeedKeysMoveTheSpeedBarOneStep)
{
    zdtest::TempFile clip(SolidClip(Frames(2), 25));
    OpenFile(clip.path());
    struct Speed {
        int key;
        int position;
        int interval;
    };
    // The bar starts at 2, the normal speed: 1000 ms / 25 frames = 40 ms per frame. Position 3
    // halves that to 20 ms and position 1 gives 125 ms. The repeated rows check that a key at
    // either end of the bar changes neither the position nor the timer.
    const Speed speeds[] = {
        {Qt::Key_BracketLeft, 1, 125}, {Qt::Key_BracketLeft, 1, 125}, {Qt::Key_BracketRight, 2, 40},
        {Qt::Key_BracketRight, 3, 20}, {Qt::Key_BracketRight, 3, 20},
    };
    for (const Speed &s : speeds) {
        Key(s.key);
        EXPECT_EQ(V(*w).TrackBar2->value(), s.position);
        EXPECT_EQ(PeriodMs(*w), s.interval);
    }
}

// ---------------------------------------------------------------------------
// Full screen

TEST_F(InputTest, FullScreenGivesTheScreenToTheVideoAndLeavingRestoresTheWindow)
{
    // A size other than the default is needed here, otherwise a window that merely fell back to
    // its default size on leaving would pass as restored.
    w->resize(w->width() + 100, w->height() + 60);
    QCoreApplication::processEvents();
    const QRect geometry = w->geometry();
    const QSize minimum = w->minimumSize();
    const QSize maximum = w->maximumSize();
    const QSize video = V(*w).imgVideo->size();
    const QRect bar = V(*w).Panel2->geometry();

    struct Toggle {
        const char *name;
        std::function<void()> enter;
        std::function<void()> leave;
    };
    // The pairs cover leaving by a different key than the one that entered, and entering and
    // leaving by the same key or double-click. They run on one window in turn, so each later pair
    // starts from the state the previous one restored.
    const Toggle toggles[] = {
        {"F, Esc", [&] { Key(Qt::Key_F); }, [&] { Key(Qt::Key_Escape); }},
        {"F, F", [&] { Key(Qt::Key_F); }, [&] { Key(Qt::Key_F); }},
        {"double-clicks", [&] { QTest::mouseDClick(V(*w).imgVideo, Qt::LeftButton); },
         [&] { QTest::mouseDClick(V(*w).imgVideo, Qt::LeftButton); }},
    };
    for (const Toggle &t : toggles) {
        SCOPED_TRACE(t.name);
        t.enter();
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->isFullScreenMode());
        EXPECT_TRUE(w->isFullScreen());
        EXPECT_FALSE(V(*w).Panel2->isVisible());
        EXPECT_FALSE(V(*w).MainMenu1->isVisible());
        // The size limits must be lifted before the window can fill the screen; the old ones are
        // checked again after leaving.
        EXPECT_EQ(w->minimumSize(), QSize(0, 0));
        // The picture covers the whole window, larger than the limits allow.
        EXPECT_EQ(V(*w).imgVideo->mapTo(w.get(), QPoint(0, 0)), QPoint(0, 0));
        EXPECT_EQ(V(*w).imgVideo->size(), w->size());
        EXPECT_EQ(w->size(), w->screen()->geometry().size());

        t.leave();
        QCoreApplication::processEvents();
        EXPECT_FALSE(w->isFullScreenMode());
        EXPECT_FALSE(w->isFullScreen());
        EXPECT_EQ(w->geometry(), geometry);
        EXPECT_EQ(w->minimumSize(), minimum);
        EXPECT_EQ(w->maximumSize(), maximum);
        EXPECT_TRUE(V(*w).Panel2->isVisible());
        EXPECT_TRUE(V(*w).MainMenu1->isVisible());
        EXPECT_EQ(V(*w).imgVideo->size(), video);
        EXPECT_EQ(V(*w).Panel2->geometry(), bar);
    }

    // Outside full screen Esc is no key of ours.
    Key(Qt::Key_Escape);
    EXPECT_EQ(w->geometry(), geometry);
}

TEST_F(InputTest, PointerHidesWhileItRestsOverTheFullScreenPicture)
{
    // The normal shape is remembered instead of assumed, so the test holds whatever cursor the
    // video uses.
    const Qt::CursorShape before = V(*w).imgVideo->cursor().shape();
    Key(Qt::Key_F);
    EXPECT_TRUE(WaitUntil([this] { return V(*w).imgVideo->cursor().shape() == Qt::BlankCursor; }));

    const QPoint at(V(*w).imgVideo->width() / 2, V(*w).imgVideo->height() / 2);
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(V(*w).imgVideo->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers the move before it returns, so the shape can be checked on the next line
    // without waiting. The wait after that shows that the move also started a new idle period, not
    // just a one-time reappearance.
    QCoreApplication::sendEvent(V(*w).imgVideo, &move);
    EXPECT_EQ(V(*w).imgVideo->cursor().shape(), before);
    EXPECT_TRUE(WaitUntil([this] { return V(*w).imgVideo->cursor().shape() == Qt::BlankCursor; }));

    Key(Qt::Key_Escape);
    EXPECT_EQ(V(*w).imgVideo->cursor().shape(), before);
    // Waits 200 ms longer than the idle time, so an idle timer still running after full screen was
    // left would have hidden the pointer by now.
    QTest::qWait(zd::ui::FullScreen::kCursorIdleMs + 200);
    EXPECT_EQ(V(*w).imgVideo->cursor().shape(), before);
}

TEST_F(InputTest, FullScreenEndedByTheDesktopBringsTheBarsAndLimitsBack)
{
    const QSize minimum = w->minimumSize();
    const QSize maximum = w->maximumSize();
    Key(Qt::Key_F);
    ASSERT_TRUE(w->isFullScreenMode());
    // The change to full screen can take a while on the desktop's side. Waiting for the full size
    // keeps the state change below from overtaking an entry that is still under way.
    ASSERT_TRUE(WaitUntil([this] { return w->size() == w->screen()->geometry().size(); }));
    // The state is changed on the window directly, past the player's own keys, which is how the
    // change looks when the desktop makes it. The player has to notice it from the window and
    // bring back the bars and limits.
    w->setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isFullScreenMode());
    EXPECT_TRUE(V(*w).Panel2->isVisible());
    EXPECT_TRUE(V(*w).MainMenu1->isVisible());
    EXPECT_EQ(w->minimumSize(), minimum);
    EXPECT_EQ(w->maximumSize(), maximum);
    // This test never resized the window, so the video returns to its default size.
    EXPECT_EQ(V(*w).imgVideo->size(), QSize(630, 354));
}

TEST_F(InputTest, LeavingFullScreenRestoresAMaximisedWindow)
{
    w->showMaximized();
    QCoreApplication::processEvents();
    // Whether showMaximized takes effect depends on the platform, and without a maximised window
    // there is nothing to restore.
    if (!w->isMaximized())
        GTEST_SKIP() << "the platform does not maximise";
    const QRect geometry = w->geometry();
    Key(Qt::Key_F);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isFullScreen());
    Key(Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isMaximized());
    EXPECT_FALSE(w->isFullScreen());
    EXPECT_EQ(w->geometry(), geometry);
}

// ---------------------------------------------------------------------------
// Drag and drop

// Drags `mime` over the window and drops it, offering `offered` (a file
// manager proposes the first of them, Move when it is offered); true when the
// window accepted the drag and the drop. `taken` receives the drop's action.
bool DragAndDrop(QWidget *window, const QMimeData &mime, Qt::DropActions offered = Qt::CopyAction,
                 Qt::DropAction *taken = nullptr)
{
    const QPoint at(window->width() / 2, window->height() / 3);
    QDragEnterEvent enter(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    const bool entered = enter.isAccepted();
    // The drop is sent even when the drag was refused. A handler that refused the drag but still
    // opened the file on the drop would then be caught by the callers' checks of the playback.
    QDropEvent drop(QPointF(at), offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    // Runs whatever the drop handler may have queued, so that callers see its final effect.
    QCoreApplication::processEvents();
    if (taken)
        *taken = drop.dropAction();
    // The action promised when the drag entered and the one reported by the drop must agree, since
    // the source of the drag goes by the latter.
    return entered && drop.isAccepted() && enter.dropAction() == drop.dropAction();
}

// Returns a new object that belongs to the caller; the tests hold it in a unique_ptr. An event
// just points to the data, so it must outlive the events that carry it.
QMimeData *Urls(const QList<QUrl> &urls)
{
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

TEST_F(InputTest, DroppedLocalFileOpensAsTheOpenDialogWould)
{
    // The three clips differ in colour and length, so the checks below can tell which of them is
    // loaded. The third one is playing when the drop arrives and has to be replaced and released.
    zdtest::TempFile first(SolidClip({kBlue, kWhite}, 2));
    zdtest::TempFile second(SolidClip({kGreen}, 2));
    zdtest::TempFile playing(SolidClip({kRed, kRed, kRed}, 2));
    OpenFile(playing.path());
    Play();
    Tick(*w);
    ASSERT_TRUE(w->playback().playing());
    const int dialogs = dialogShown;

    // The web address comes first on purpose: it must be passed over without making the whole drop
    // fail, leaving the first local file as the one to open.
    std::unique_ptr<QMimeData> mime(Urls({QUrl(QStringLiteral("https://example.org/clip.kqc")),
                                          QUrl::fromLocalFile(QString::fromStdString(first.path())),
                                          QUrl::fromLocalFile(QString::fromStdString(second.path()))}));
    EXPECT_TRUE(DragAndDrop(w.get(), *mime));
    EXPECT_EQ(w->playback().fileName(), first.path());
    // The local files dropped together are one list, in the order dragged.
    EXPECT_EQ(w->playback().recording().files(), (std::vector<std::string>{first.path(), second.path()}));
    EXPECT_TRUE(w->playback().loaded());
    EXPECT_FALSE(w->playback().playing());
    EXPECT_EQ(V(*w).btnPlay->text(), QStringLiteral("Play"));
    // The count covers the opened file alone: 2 frames, not the 3 that both dropped files have
    // together.
    EXPECT_EQ(w->playback().frameCount(), 2);
    EXPECT_TRUE(Near(BitmapColour(), kBlue));
    EXPECT_FALSE(ReaderHolds(first.path()));
    EXPECT_FALSE(ReaderHolds(playing.path()));
    // The drop must open its file without bringing up the dialog, so the counter stays at its
    // baseline.
    EXPECT_EQ(dialogShown, dialogs);

    // The Open dialog answers for itself again.
    OpenFile(second.path());
    EXPECT_EQ(dialogShown, dialogs + 1);
    EXPECT_EQ(w->playback().fileName(), second.path());
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(InputTest, DropsAreTakenAsCopyOrLinkNeverMove)
{
    zdtest::TempFile clip(SolidClip({kBlue}, 2));
    std::unique_ptr<QMimeData> mime(Urls({QUrl::fromLocalFile(QString::fromStdString(clip.path()))}));
    struct Case {
        const char *name;
        Qt::DropActions offered;
        Qt::DropAction taken; // IgnoreAction: refused
    };
    // Copy wins when it is offered, link comes next, and an offer of move alone is refused. Taking
    // a move would allow the source to delete the user's file after the drop.
    const Case cases[] = {
        {"move or copy", Qt::MoveAction | Qt::CopyAction, Qt::CopyAction},
        {"move or link", Qt::MoveAction | Qt::LinkAction, Qt::LinkAction},
        {"all three", Qt::MoveAction | Qt::CopyAction | Qt::LinkAction, Qt::CopyAction},
        {"move only", Qt::MoveAction, Qt::IgnoreAction},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Unloads the clip of the previous row, so that loaded() afterwards speaks for this row's
        // drop alone. Without it the refused last row would still find a clip loaded.
        w->btnStopClick();
        Qt::DropAction taken = Qt::IgnoreAction;
        const bool accepted = DragAndDrop(w.get(), *mime, c.offered, &taken);
        EXPECT_EQ(accepted, c.taken != Qt::IgnoreAction);
        // An event has a drop action even when nobody accepted it, so the action means something
        // just for an accepted drop.
        if (accepted) {
            EXPECT_EQ(taken, c.taken);
        }
        EXPECT_EQ(w->playback().loaded(), accepted);
    }
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(InputTest, DropOfAFileThatFailsLeavesTheOpenDialogInPlace)
{
    zdtest::Container c;
    c.rate = 2;
    c.addFrame(zdtest::Bytes(64, 0x55)); // frame 0 is not JPEG
    zdtest::TempFile broken(c.build());
    std::unique_ptr<QMimeData> mime(Urls({QUrl::fromLocalFile(QString::fromStdString(broken.path()))}));
    // Accepting a drop depends on what is offered, a local file, and not on whether its contents
    // can be played. The drop therefore counts as accepted although opening the file reports an
    // error.
    EXPECT_TRUE(DragAndDrop(w.get(), *mime));
    EXPECT_EQ(errors.texts.size(), 1);
    EXPECT_FALSE(ReaderHolds(broken.path()));

    zdtest::TempFile good(SolidClip({kGreen}, 2));
    const int dialogs = dialogShown;
    // After the failed drop the dialog must be asked again, which the counter shows by rising by
    // one; a path left over from the drop would open the broken file or skip the dialog.
    OpenFile(good.path());
    EXPECT_EQ(dialogShown, dialogs + 1);
    EXPECT_TRUE(w->playback().loaded());
}

TEST_F(InputTest, DropOfAnythingButALocalFileIsRefused)
{
    zdtest::TempFile playing(SolidClip({kRed, kRed}, 2));
    OpenFile(playing.path());
    Play();
    // A folder that really exists gives a local address, so this case is refused for not being a
    // file and not for being missing. It has to live until the end of the loop.
    QTemporaryDir folder;

    // Each row holds a function that makes its data, because QMimeData cannot be copied; the loop
    // takes ownership of the result.
    struct Case {
        const char *name;
        std::function<QMimeData *()> make;
    };
    const Case cases[] = {
        {"web address", [] { return Urls({QUrl(QStringLiteral("https://example.org/a.kqc"))}); }},
        {"text", [] {
             auto *m = new QMimeData;
             // The text looks like a path but comes without any address, so it must not be taken
             // for a file.
             m->setText(QStringLiteral("/tmp/a.kqc"));
             return m;
         }},
        {"folder", [&folder] { return Urls({QUrl::fromLocalFile(folder.path())}); }},
        {"nothing", [] { return new QMimeData; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMimeData> mime(c.make());
        EXPECT_FALSE(DragAndDrop(w.get(), *mime));
        EXPECT_EQ(w->playback().fileName(), playing.path());
        // A refused drop must leave the running clip untouched, neither stopped nor replaced.
        EXPECT_TRUE(w->playback().playing());
    }
    EXPECT_TRUE(errors.texts.isEmpty());
}

// ---------------------------------------------------------------------------
// Readout and help

TEST_F(InputTest, ReadoutAppearsAfterStepsSeeksAndPausesOnlyAndFades)
{
    // 30 frames at 4 per second last 7.5 seconds, which is the 0:07.50 in the texts below.
    zdtest::TempFile clip(SolidClip(Frames(30), 4));
    OpenFile(clip.path());
    QLabel *overlay = w->overlays().readout();
    EXPECT_FALSE(overlay->isVisible());

    Play();
    for (int i = 0; i < 3; ++i)
        Tick(*w);
    QCoreApplication::processEvents();
    EXPECT_FALSE(overlay->isVisible()) << "drawn over undisturbed playback";

    // Three ticks drew frames 0, 1 and 2, so the pause comes at 2 / 4 = 0.50 seconds.
    Key(Qt::Key_Space); // pause on frame 2
    QCoreApplication::processEvents();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->text(), QStringLiteral("0:00.50 / 0:07.50\nframe 2 / 30"));
    EXPECT_TRUE(overlay->geometry().intersects(V(*w).imgVideo->rect()));

    Key(Qt::Key_Period);
    EXPECT_EQ(overlay->text(), QStringLiteral("0:00.75 / 0:07.50\nframe 3 / 30"));
    // Five seconds are 5 * 4 = 20 frames, so the seek goes from frame 3 to 23, and 23 / 4 = 5.75
    // seconds.
    Key(Qt::Key_Right);
    EXPECT_EQ(overlay->text(), QStringLiteral("0:05.75 / 0:07.50\nframe 23 / 30"));

    EXPECT_TRUE(WaitUntil([overlay] { return !overlay->isVisible(); }));

    // Play itself shows nothing.
    Key(Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->playback().playing());
    EXPECT_FALSE(overlay->isVisible());

    // A move of the mouse over the video brings it up, and it follows the
    // frames while it stays.
    const QPoint at = V(*w).imgVideo->rect().center();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(V(*w).imgVideo->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(V(*w).imgVideo, &move);
    EXPECT_TRUE(overlay->isVisible());
    // The seek made frame 23 the next one, so this tick draws it and the bar stays at 23. The
    // second tick moves on to 24, and the readout has to change with it.
    Tick(*w); // the frame the seek chose
    const int before = V(*w).TrackBar1->value();
    Tick(*w);
    ASSERT_EQ(V(*w).TrackBar1->value(), before + 1);
    EXPECT_EQ(overlay->text(), QString::fromStdString(zd::ui::PositionReadout(before + 1, 30, 4)));
}

TEST_F(InputTest, PositionBarTooltipNamesThePositionUnderThePointer)
{
    zdtest::TempFile clip(SolidClip(Frames(50), 10));
    OpenFile(clip.path());
    QSlider *bar = V(*w).TrackBar1;
    // The bar needs clearly more pixels than the 50 frames it covers, or neighbouring frames could
    // not be told apart by position.
    ASSERT_GT(bar->width(), 100);

    struct Hover {
        int x;
        int frame;
    };
    // The two edges must reach the ends of the range exactly. The right edge gives 50, the bar's
    // maximum, although the last frame is number 49.
    const Hover hovers[] = {{0, 0}, {bar->width() - 1, 50}};
    for (const Hover &h : hovers) {
        const QPoint at(h.x, bar->height() / 2);
        EXPECT_EQ(zd::ui::SliderValueAt(bar, at), h.frame);
        // The tooltip event is sent by hand, so the test does not depend on the hover delay.
        QHelpEvent help(QEvent::ToolTip, at, bar->mapToGlobal(at));
        QCoreApplication::sendEvent(bar, &help);
        EXPECT_EQ(QToolTip::text(), QString::fromStdString(zd::ui::PositionReadout(h.frame, 50, 10)));
    }
    const QPoint middle(bar->width() / 2, bar->height() / 2);
    // Half of 50 is 25; the tolerance of 2 leaves room for rounding between pixels and positions.
    EXPECT_NEAR(zd::ui::SliderValueAt(bar, middle), 25, 2);

    // The shown readout follows the pointer.
    QMouseEvent move(QEvent::MouseMove, QPointF(middle), QPointF(bar->mapToGlobal(middle)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    EXPECT_EQ(QToolTip::text(),
              QString::fromStdString(zd::ui::PositionReadout(zd::ui::SliderValueAt(bar, middle), 50, 10)));

    // Dragging the thumb names each position it passes.
    QToolTip::hideText();
    // The clip has not moved from frame 0, so the thumb is at the left end and a press at x = 2
    // takes hold of it.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(2, bar->height() / 2));
    const QPoint to(bar->width() / 3, bar->height() / 2);
    QTest::mouseMove(bar, to);
    // The thumb's own position is read before the release, since during a drag a slider's value
    // may lag behind it when tracking is off. The release then has to make exactly this frame the
    // next one to play.
    const int dragged = bar->sliderPosition();
    EXPECT_GT(dragged, 0);
    EXPECT_EQ(QToolTip::text(), QString::fromStdString(zd::ui::PositionReadout(dragged, 50, 10)));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(w->playback().currentFrame(), dragged);
}

TEST_F(InputTest, F1ShowsTheSameKeyListAsTheVideoTooltipOnce)
{
    const QString tooltip = V(*w).imgVideo->toolTip();
    // A sample of keys is looked up in the tooltip; comparing the box with the tooltip further
    // down extends the check to the whole text.
    for (const char *key : {"Space", "Esc", "F1", "Home", "[", "."})
        EXPECT_TRUE(tooltip.contains(QLatin1String(key))) << key;

    Key(Qt::Key_F1);
    QMessageBox *box = w->keyHelpBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    // The box must not be modal, or it would block the player's window and the second F1 could not
    // reach it.
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->text(), tooltip);

    // The help box may have become the active window when it opened, so the player is activated
    // again to receive the next key.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    Key(Qt::Key_F1);
    // The box is a child of the window, so a second one made by the second F1 would be counted
    // here.
    EXPECT_EQ(w->findChildren<QMessageBox *>().size(), 1);
    box->close();
}

TEST_F(InputTest, KeyListTooltipComesOnlyOverAStillPicture)
{
    zdtest::TempFile clip(SolidClip(Frames(50), 2));
    OpenFile(clip.path());
    const QPoint at(V(*w).imgVideo->width() / 2, V(*w).imgVideo->height() / 2);
    // Asks for the tooltip at the centre of the picture and tells whether the key list came up. A
    // tooltip can stay for a moment after hideText, so the wait ensures that one left from an
    // earlier call is not taken for a new answer.
    const auto hover = [&] {
        QToolTip::hideText();
        EXPECT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }));
        QHelpEvent help(QEvent::ToolTip, at, V(*w).imgVideo->mapToGlobal(at));
        QCoreApplication::sendEvent(V(*w).imgVideo, &help);
        return QToolTip::isVisible() && QToolTip::text() == V(*w).imgVideo->toolTip();
    };
    EXPECT_TRUE(hover());
    Key(Qt::Key_Space);
    ASSERT_TRUE(w->playback().playing());
    // The same request at the same point is now refused, because the clip is playing; after the
    // pause below it is granted again.
    EXPECT_FALSE(hover());
    Key(Qt::Key_Space);
    EXPECT_TRUE(hover());
    QToolTip::hideText();
}

} // namespace

// I shows the playback figures over the video and hides them again; they name
// the file, the picture's size and decode scale, and the rates.
TEST_F(InputTest, StatisticsOverlayOnI)
{
    zdtest::TempFile clip(SolidClip({kRed, kGreen, kBlue}, 5));
    OpenFile(clip.path());
    QLabel *stats = w->overlays().stats();
    EXPECT_FALSE(stats->isVisible());
    Key(Qt::Key_I);
    ASSERT_TRUE(stats->isVisible());
    const QString text = stats->text();
    // The figures are searched for the bare file name, without its folder.
    const QString name = QFileInfo(QString::fromStdString(clip.path())).fileName();
    // Just the word "workers" is looked for, because right(7) cuts the number off; the count may
    // differ between machines. The size and rate come from the clip made above, 16 by 16 pixels at
    // 5 frames per second, and nothing has been played, so no frame can be late.
    for (const QString &part : {name, QStringLiteral("16 x 16, decoded at 1/1"), QStringLiteral("Rate: 5 fps"),
                                QStringLiteral("Late frames: 0"), QStringLiteral("2 workers").right(7)})
        EXPECT_TRUE(text.contains(part)) << text.toStdString() << " lacks " << part.toStdString();
    Key(Qt::Key_I);
    EXPECT_FALSE(stats->isVisible());
    EXPECT_TRUE(errors.texts.isEmpty());
}
