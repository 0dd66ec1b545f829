// The window as a view: what it shows agrees with the playback owner whichever
// way a command came, the bars give the keys back to the video, texts speak
// the chosen language, and the user's own key table applies.

#include "tests/ui/window/WindowFixture.h"

#include "tests/ui/UiTestSupport.h"
#include "ui/commands/Bindings.h"
#include "ui/texts/ScreenTexts.h"
#include "ui/window/FrameSaver.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>

#include <atomic>

namespace {

using namespace zdtest;
using zd::ui::CommandId;

class ViewTest : public WindowFixture {
protected:
    QString Message() const
    {
        return w->overlays().message()->isVisible() ? w->overlays().message()->text() : QString();
    }
};

std::vector<Rgb> Cycle(int count)
{
    const Rgb cycle[] = {kRed, kGreen, kBlue, kWhite};
    std::vector<Rgb> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(cycle[i % 4]);
    return frames;
}

// Paused, every way of seeking shows its frame, so the bar, the readout and
// the picture agree, and the screenshot saves the frame on screen.
TEST_F(ViewTest, PausedSeeksShowTheirFrameAndTheScreenshotSavesIt)
{
    QTemporaryDir pictures;
    const QByteArray saved = qgetenv("XDG_PICTURES_DIR");
    qputenv("XDG_PICTURES_DIR", QFile::encodeName(pictures.path()));
    TempFile clip(SolidClip(Cycle(40), 4)); // 5 seconds are 20 frames
    OpenFile(clip.path());
    V(*w).imgVideo->setFocus();
    struct Case {
        std::function<void()> seek;
        int frame;
        Rgb colour;
    };
    const Case cases[] = {
        {[this] { V(*w).TrackBar1->setValue(2); }, 2, kBlue},
        {[this] { Key(Qt::Key_Right); }, 22, kBlue},
        {[this] { Key(Qt::Key_Left); }, 2, kBlue},
        {[this] { Key(Qt::Key_Home); }, 0, kRed},
        {[this] { Key(Qt::Key_End); }, 39, kWhite},
        {[this] { Run(CommandId::SeekFrame, 5); }, 5, kGreen},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame);
        c.seek();
        ASSERT_TRUE(w->playback().waitForStill(std::chrono::seconds(20)));
        EXPECT_EQ(V(*w).TrackBar1->value(), c.frame);
        EXPECT_EQ(w->playback().shownFrame(), c.frame);
        EXPECT_TRUE(Near(ShownColour(*w), c.colour));
    }
    QSignalSpy savedSpy(w.get(), &TFrmPlayer::frameSaved);
    Key(Qt::Key_S);
    ASSERT_TRUE(savedSpy.wait(20000));
    const QString path = savedSpy.at(0).at(0).toString();
    EXPECT_TRUE(path.contains(QStringLiteral("-frame5-")));
    EXPECT_TRUE(Near(QImage(path).pixelColor(8, 8), kGreen));
    // The message fits the video area, however long the path.
    EXPECT_LE(w->overlays().message()->width(), V(*w).imgVideo->width());
    qputenv("XDG_PICTURES_DIR", saved);
}

// A click on the position bar jumps to the point clicked, and leaves the
// keyboard with the video, so the arrows seek instead of nudging a bar.
TEST_F(ViewTest, ClickOnABarJumpsThereAndLeavesTheKeysWithTheVideo)
{
    TempFile clip(SolidClip(Cycle(100), 10));
    OpenFile(clip.path());
    QSlider *bar = V(*w).TrackBar1;
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    ASSERT_TRUE(w->playback().waitForStill(std::chrono::seconds(20)));
    const int clicked = bar->value();
    EXPECT_NEAR(clicked, 75, 6);
    EXPECT_EQ(w->playback().position(), clicked);
    EXPECT_EQ(QApplication::focusWidget(), V(*w).imgVideo);
    Key(Qt::Key_Left);
    EXPECT_EQ(bar->value(), clicked - 50) << "five seconds back, not one step of the bar";

    // The speed bar likewise: Left afterwards seeks, it does not slow down.
    QSlider *speed = V(*w).TrackBar2;
    QTest::mouseClick(speed, Qt::LeftButton, Qt::NoModifier, QPoint(speed->width() - 3, speed->height() / 2));
    EXPECT_EQ(int(w->playback().speed()), 3);
    Key(Qt::Key_Left);
    EXPECT_EQ(int(w->playback().speed()), 3);
    // Tab still reaches the bars, which then keep their own keys.
    V(*w).TrackBar1->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), V(*w).TrackBar1);
}

// With no picture to show, a refusal stays until the next command; over a
// picture it fades.
TEST_F(ViewTest, RefusalOverAnEmptyVideoStaysUntilTheNextCommand)
{
    w->run(zd::ui::MakeText(CommandId::OpenFile, QString::fromStdString(MissingPath())));
    EXPECT_TRUE(Message().startsWith(QStringLiteral("Cannot open")));
    QTest::qWait(zd::ui::Overlays::kMessageMs + 300);
    EXPECT_FALSE(Message().isEmpty()) << "still there to be read";
    Run(CommandId::Stats);
    EXPECT_TRUE(Message().isEmpty());
}

// The statistics describe the file loaded now: a refused file leaves none,
// and the figures start again with each file.
TEST_F(ViewTest, StatisticsDescribeWhatIsLoaded)
{
    TempFile clip(SolidClip(Cycle(4), 2));
    OpenFile(clip.path());
    Play();
    Tick(*w);
    Tick(*w);
    Play();
    EXPECT_EQ(w->playback().stats().framesShown, 2u);
    Run(CommandId::Stats);
    EXPECT_TRUE(w->overlays().stats()->text().startsWith(QFileInfo(QString::fromStdString(clip.path())).fileName()));
    w->run(zd::ui::MakeText(CommandId::OpenFile, QString::fromStdString(MissingPath())));
    EXPECT_EQ(w->playback().stats().file, "");
    QTest::qWait(zd::ui::Overlays::kStatsRefreshMs + 200);
    EXPECT_TRUE(w->overlays().stats()->text().startsWith(QStringLiteral("No file")));
    OpenFile(clip.path());
    EXPECT_EQ(w->playback().stats().framesShown, 0u);
    EXPECT_EQ(w->playback().stats().lateTicks, 0u);
}

// In Chinese the statistics, the key list and Qt's own buttons speak Chinese.
TEST_F(ViewTest, ChineseReachesTheStatisticsTheKeysAndQtsOwnTexts)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZD_LANG_SOURCE_DIR "/chinese.ini"),
                            programFolder.filePath(QStringLiteral("lang/chinese"))));
    w->ChineseClick();
    Run(CommandId::Stats);
    EXPECT_TRUE(w->overlays().stats()->text().contains(QStringLiteral("速率"))) << w->overlays().stats()->text().toStdString();
    EXPECT_TRUE(V(*w).imgVideo->toolTip().contains(QStringLiteral("播放 / 暂停")));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Close"), QStringLiteral("关闭"))
        << "Qt's own translation is loaded";
    w->EnglishClick();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Close"), QStringLiteral("Close"));
}

TEST_F(ViewTest, ControlsHaveNamesForScreenReaders)
{
    EXPECT_FALSE(V(*w).TrackBar1->accessibleName().isEmpty());
    EXPECT_FALSE(V(*w).TrackBar2->accessibleName().isEmpty());
    EXPECT_FALSE(V(*w).imgVideo->accessibleName().isEmpty());
    const QString description = V(*w).imgVideo->accessibleDescription();
    EXPECT_TRUE(description.contains(QStringLiteral("Space: Play / pause")));
    EXPECT_FALSE(description.contains(QRegularExpression(QStringLiteral("<[a-z/]"))))
        << "plain text, not the tooltip's table";
}

// The user's input.conf applies over the player's own keys; a line it cannot
// use is reported once and the rest still applies.
TEST_F(ViewTest, InputConfRebindsKeysInTheRealWindow)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/zoduduzo");
    QDir().mkpath(folder);
    QFile conf(folder + QStringLiteral("/input.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("x stats\nNOPE quit\ni ignore\n");
    conf.close();
    TFrmPlayer fresh;
    Patient(fresh);
    conf.remove();
    fresh.setStartOptions({.arguments = QStringList{QStringLiteral("zoduduzo")}});
    fresh.show();
    fresh.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fresh));
    EXPECT_EQ(fresh.bindingProblems(), QStringList{QStringLiteral("line 2: unknown key \"NOPE\"")});
    EXPECT_TRUE(fresh.overlays().message()->isVisible());
    EXPECT_TRUE(fresh.overlays().message()->text().contains(QStringLiteral("NOPE")));
    QWidget *video = fresh.findChild<QWidget *>(QStringLiteral("imgVideo"));
    video->setFocus();
    QTest::keyClick(video, Qt::Key_I);
    EXPECT_FALSE(fresh.overlays().stats()->isVisible()) << "I is unbound";
    QTest::keyClick(video, Qt::Key_X);
    EXPECT_TRUE(fresh.overlays().stats()->isVisible());
    EXPECT_TRUE(video->toolTip().contains(QStringLiteral("<b>X</b>")));
    fresh.close();
}

} // namespace

namespace {

// Saving a frame: one at a time, through a temporary file, with the reason
// when it fails, and nothing left behind when it fails or is cancelled.
TEST_F(ViewTest, FrameSavingLeavesNoBrokenFileAndSaysWhy)
{
    QTemporaryDir folder;
    TempFile clip(SolidClip({kRed, kBlue}, 2));
    std::atomic<bool> cancel{true};
    const QString cancelled = folder.filePath(QStringLiteral("cancelled.png"));
    EXPECT_EQ(zd::ui::FrameSaver::SaveFrame(clip.path(), 1, cancelled, cancel), QStringLiteral("cancelled"));
    cancel = false;
    // A folder that cannot be made: the system's reason, and no file.
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString nowhere = folder.filePath(QStringLiteral("file/frame.png"));
    const QString reason = zd::ui::FrameSaver::SaveFrame(clip.path(), 1, nowhere, cancel);
    EXPECT_TRUE(reason.contains(QStringLiteral("Not a directory"))) << reason.toStdString();
    const QString good = folder.filePath(QStringLiteral("good.png"));
    EXPECT_EQ(zd::ui::FrameSaver::SaveFrame(clip.path(), 1, good, cancel), QString());
    EXPECT_TRUE(Near(QImage(good).pixelColor(8, 8), kBlue));
    // Only the finished file is there: no temporary left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), (QStringList{QStringLiteral("file"), QStringLiteral("good.png")}));

    // In the window a second save while one runs says so and starts nothing.
    const QByteArray saved = qgetenv("XDG_PICTURES_DIR");
    qputenv("XDG_PICTURES_DIR", QFile::encodeName(folder.path()));
    OpenFile(clip.path());
    QSignalSpy savedSpy(w.get(), &TFrmPlayer::frameSaved);
    Key(Qt::Key_S);
    Key(Qt::Key_S);
    EXPECT_EQ(Message(), w->texts()[zd::ui::Text::SaveBusy]);
    ASSERT_TRUE(savedSpy.wait(20000));
    QTest::qWait(100);
    EXPECT_EQ(savedSpy.count(), 1);
    qputenv("XDG_PICTURES_DIR", saved);
}

} // namespace

namespace {

// A seek by any number of seconds (input.conf or the bus may give a huge one)
// lands at the clip's end or start.
TEST_F(ViewTest, SeeksByHugeAmountsStopAtTheEnds)
{
    TempFile clip(SolidClip(Cycle(8), 4));
    OpenFile(clip.path());
    for (const double seconds : {1e300, -1e300, 1e18, -1e18}) {
        SCOPED_TRACE(seconds);
        Run(CommandId::Seek, seconds);
        EXPECT_EQ(w->playback().position(), seconds > 0 ? 8 : 0);
    }
}

} // namespace

// The position bar repaints when its handle moves, not at every frame: on a
// long clip many frames share one pixel of the bar.
TEST_F(ViewTest, PositionBarRepaintsOnlyWhenItsHandleMoves)
{
    QSlider *bar = V(*w).TrackBar1;
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    bar->installEventFilter(&counter);
    bar->setRange(0, 100000);
    bar->setValue(0);
    QCoreApplication::processEvents();
    counter.paints = 0;
    for (int frame = 1; frame <= 40; ++frame) {
        bar->setValue(frame);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(counter.paints, 0) << "40 frames of 100000 move the handle no pixel";
    bar->setValue(50000);
    QCoreApplication::processEvents();
    EXPECT_GE(counter.paints, 1) << "the handle moved to the middle";
    bar->removeEventFilter(&counter);
}
