// What users of other players expect of the window: messages for refused files,
// the speed message, the context menu, keep aspect, saving a frame and the
// on-screen texts in every language.

#include "tests/ui/window/WindowFixture.h"
#include "ui/fullscreen/FullScreen.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/texts/ScreenTexts.h"

#include "container/Reader.h"
#include "settings/IniFile.h"
#include "settings/inifunc.h"
#include "ui/window/ClipSaver.h"
#include "ui/window/VideoImage.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace zdtest;
using zd::ui::Text;

class FeaturesTest : public WindowFixture {
protected:
    QString Message() const
    {
        return w->overlays().message()->isVisible() ? w->overlays().message()->text() : QString();
    }

    QAction *Item(const char *name) { return w->contextMenu()->findChild<QAction *>(QLatin1String(name)); }
};

TEST_F(FeaturesTest, RefusedOpensSayWhyOverTheVideoAndChangeNothingElse)
{
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("gone.kqc"));
    const QString notKqc = folder.filePath(QStringLiteral("clip.mp4"));
    QFile f(notKqc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(200, 'x'));
    f.close();
    // Held as another program holds it: a lock of its own on the file, not
    // one of the player's readers (those share the player's lock).
    zdtest::TempFile busy(SolidClip({kGreen}, 2));
    const int holder = ::open(busy.path().c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    // A rate of 0 and an index that lost its frames, where no frame is to be
    // found from the data either, are the reader's reasons too, not "not a
    // .kqc container". (A lost index over real frames plays: its frames are
    // found by a scan.)
    zdtest::TempFile noRate(SolidClip({kGreen}, 0));
    zdtest::Container lostIndex;
    lostIndex.addFrame(zdtest::Bytes(300, 'x'));
    lostIndex.frameCount = 0;
    lostIndex.indexOffset = 0xFFFFFF00u; // never written
    zdtest::TempFile noIndex(lostIndex.build());
    // A recording cut off before its index: the header counts its frames, but
    // not one of them has an entry to be found by.
    lostIndex.frameCount = 75;
    zdtest::TempFile cutOff(lostIndex.build());
    const auto nameOf = [](const zdtest::TempFile &file) {
        return QFileInfo(QString::fromStdString(file.path())).fileName();
    };

    zdtest::TempFile playing(SolidClip({kRed, kRed}, 2));
    struct Case {
        QString path;
        QString message;
    };
    const Case cases[] = {
        {missing, QStringLiteral("Cannot open gone.kqc: no such file")},
        {notKqc, QStringLiteral("Cannot open clip.mp4: not a .kqc container")},
        {QString::fromStdString(busy.path()),
         QStringLiteral("Cannot open %1: in use by another program")
             .arg(QFileInfo(QString::fromStdString(busy.path())).fileName())},
        {folder.path(), QStringLiteral("Cannot open %1: is a folder").arg(QFileInfo(folder.path()).fileName())},
        {QString::fromStdString(noRate.path()),
         QStringLiteral("Cannot open %1: its frame rate is 0").arg(nameOf(noRate))},
        {QString::fromStdString(noIndex.path()),
         QStringLiteral("Cannot open %1: its index looks missing").arg(nameOf(noIndex))},
        {QString::fromStdString(cutOff.path()),
         QStringLiteral("Cannot open %1: its index looks missing").arg(nameOf(cutOff))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        OpenFile(playing.path());
        ASSERT_TRUE(w->playback().loaded());
        OpenFile(c.path.toStdString());
        // The reader's own words follow the file's name.
        EXPECT_TRUE(Message().startsWith(c.message)) << Message().toStdString() << " / " << c.message.toStdString();
        // As a refusal leaves it: no file, the last picture kept.
        EXPECT_FALSE(w->playback().loaded());
        EXPECT_TRUE(Near(ShownColour(*w), kRed));
    }
    EXPECT_TRUE(errors.texts.isEmpty()) << "no message box";
    EXPECT_TRUE(WaitUntil([this] { return !w->overlays().message()->isVisible(); }));
}

TEST_F(FeaturesTest, RefusedCommandLineFileIsNamedToo)
{
    TFrmPlayer fresh;
    Patient(fresh);
    fresh.setStartOptions({.arguments = QStringList{QStringLiteral("zoduduzo"), QStringLiteral("/nowhere/at/all.kqc")}});
    fresh.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(fresh.overlays().message()->isVisible());
    EXPECT_EQ(fresh.overlays().message()->text(), QStringLiteral("Cannot open all.kqc: no such file"));
    EXPECT_TRUE(errors.texts.isEmpty());
    fresh.close();
}

TEST_F(FeaturesTest, SpeedChangesAreNamed)
{
    zdtest::TempFile clip(SolidClip({kRed, kGreen}, 25));
    OpenFile(clip.path());
    EXPECT_EQ(Message(), QString()) << "opening resets the speed without a word";
    V(*w).imgVideo->setFocus();
    QTest::keyClick(V(*w).imgVideo, Qt::Key_BracketRight);
    EXPECT_EQ(Message(), QStringLiteral("Speed: double (2x)"));
    QTest::keyClick(V(*w).imgVideo, Qt::Key_BracketLeft);
    EXPECT_EQ(Message(), QStringLiteral("Speed: normal (1x)"));
    QTest::keyClick(V(*w).imgVideo, Qt::Key_BracketLeft);
    EXPECT_EQ(Message(), QStringLiteral("Speed: slow (0.3x)"));
    // A move of the bar by the user says the same.
    V(*w).TrackBar2->setFocus();
    QTest::keyClick(V(*w).TrackBar2, Qt::Key_Right);
    EXPECT_TRUE(WaitUntil([this] { return Message() == QStringLiteral("Speed: normal (1x)"); }));
}

TEST_F(FeaturesTest, ContextMenuOffersTheCommandsAndRunsThem)
{
    zdtest::TempFile clip(SolidClip({kRed, kGreen, kBlue}, 2));
    OpenFile(clip.path());
    QDir(programFolder.path()).mkpath(QStringLiteral("lang"));
    for (const char *name : {"lang/english", "lang/chinese"}) {
        QFile f(programFolder.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[player]\nOpen.Caption=") + name + "\n");
    }

    // A right-click over the video pops it up.
    const QPoint at = V(*w).imgVideo->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, V(*w).imgVideo->mapToGlobal(at));
    QCoreApplication::sendEvent(V(*w).imgVideo, &click);
    QMenu *menu = w->findChild<QMenu *>(QStringLiteral("contextMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    menu->close();

    QStringList texts;
    for (QAction *a : w->contextMenu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts.join(u'|'),
              QStringLiteral("Open...|Open recent|Play|Next file|Previous file|Speed|-|Full screen|Keep aspect|"
                             "Save A-B as...|-|Language|About|Keys"));
    EXPECT_TRUE(Item("menuSpeed2")->isChecked());
    EXPECT_EQ(Item("menuKeys")->shortcut(), QKeySequence(Qt::Key_F1));

    struct Run {
        const char *item;
        std::function<bool()> done;
    };
    const Run runs[] = {
        {"menuPlay", [this] { return w->playback().playing(); }},
        {"menuPlay", [this] { return !w->playback().playing(); }},
        {"menuSpeed3", [this] { return V(*w).TrackBar2->value() == 3; }},
        {"menuKeepAspect", [this] { return V(*w).imgVideo->keepAspect(); }},
        {"menuKeepAspect", [this] { return !V(*w).imgVideo->keepAspect(); }},
        {"menuChinese",
         [this] {
             return w->LanguageFile == "chinese" && V(*w).Open->text() == "lang/chinese" &&
                    Item("menuChinese")->isChecked() && !Item("menuEnglish")->isChecked();
         }},
        {"menuEnglish",
         [this] {
             return w->LanguageFile == "english" && V(*w).Open->text() == "lang/english" &&
                    Item("menuEnglish")->isChecked() && !Item("menuChinese")->isChecked();
         }},
        {"menuKeys", [this] { return w->keyHelpBox() && w->keyHelpBox()->isVisible(); }},
        {"menuFullScreen", [this] { return w->isFullScreenMode(); }},
        {"menuFullScreen", [this] { return !w->isFullScreenMode(); }},
    };
    for (const Run &r : runs) {
        SCOPED_TRACE(r.item);
        QAction *item = Item(r.item);
        ASSERT_NE(item, nullptr);
        item->trigger();
        EXPECT_TRUE(WaitUntil(r.done, 2000));
    }
    EXPECT_EQ(Item("menuPlay")->text(), QStringLiteral("Play"));
    EXPECT_TRUE(Item("menuSpeed3")->isChecked());
    EXPECT_TRUE(errors.texts.isEmpty());
    if (w->keyHelpBox())
        w->keyHelpBox()->close();
}

TEST_F(FeaturesTest, KeepAspectLetterboxesInBlackAndIsRememberedPerUser)
{
    // A portrait clip: 16 x 64 pixels.
    zdtest::Container c;
    c.rate = 2;
    c.addFrame(zdtest::SolidRgbJpeg(16, 64, kWhite.r, kWhite.g, kWhite.b));
    zdtest::TempFile clip(c.build());
    OpenFile(clip.path());
    VideoImage *video = V(*w).imgVideo;
    EXPECT_FALSE(video->keepAspect()) << "stretched by default";
    QImage shot = video->grab().toImage();
    EXPECT_TRUE(Near(shot.pixelColor(2, shot.height() / 2), kWhite));

    V(*w).imgVideo->setFocus();
    QTest::keyClick(video, Qt::Key_A);
    EXPECT_TRUE(video->keepAspect());
    const QRect picture = video->pictureRect();
    EXPECT_EQ(picture.height(), video->height());
    EXPECT_NEAR(picture.width(), video->height() / 4, 1);
    EXPECT_NEAR(picture.center().x(), video->rect().center().x(), 1);
    ASSERT_TRUE(w->playback().waitForStill(std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    shot = video->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, shot.height() / 2), QColor(Qt::black));
    EXPECT_TRUE(Near(shot.pixelColor(shot.width() / 2, shot.height() / 2), kWhite));
    EXPECT_EQ(zd::IniFile(inifunc::UserSettingsFilePath()).readString(u"extras", u"keepAspect", u""), u"1");

    // A new window of the same user starts letterboxed; A again stretches.
    TFrmPlayer next;
    Patient(next);
    EXPECT_TRUE(V(next).imgVideo->keepAspect());
    QTest::keyClick(video, Qt::Key_A);
    EXPECT_FALSE(video->keepAspect());
    EXPECT_EQ(video->pictureRect(), video->rect());
    EXPECT_EQ(zd::IniFile(inifunc::UserSettingsFilePath()).readString(u"extras", u"keepAspect", u""), u"0");
}

TEST_F(FeaturesTest, SKeySavesTheFrameAtFullSizeAndNamesTheFile)
{
    QTemporaryDir pictures;
    const QByteArray saved = qgetenv("XDG_PICTURES_DIR");
    qputenv("XDG_PICTURES_DIR", QFile::encodeName(pictures.path()));
    zdtest::Container c;
    c.rate = 2;
    c.addFrame(zdtest::SolidRgbJpeg(40, 24, kRed.r, kRed.g, kRed.b));
    c.addFrame(zdtest::SolidRgbJpeg(40, 24, kBlue.r, kBlue.g, kBlue.b));
    zdtest::TempFile clip(c.build());
    OpenFile(clip.path());
    V(*w).imgVideo->setFocus();
    QTest::keyClick(V(*w).imgVideo, Qt::Key_Period); // frame 1, blue
    QSignalSpy savedSpy(w.get(), &TFrmPlayer::frameSaved);
    QTest::keyClick(V(*w).imgVideo, Qt::Key_S);
    ASSERT_TRUE(savedSpy.wait(20000));
    const QString path = savedSpy.at(0).at(0).toString();
    EXPECT_TRUE(path.endsWith(QStringLiteral(".png")));
    const QImage image(path);
    EXPECT_EQ(image.size(), QSize(40, 24));
    EXPECT_TRUE(Near(image.pixelColor(20, 12), kBlue));
    EXPECT_EQ(Message(), QStringLiteral("Saved ") + path);
    qputenv("XDG_PICTURES_DIR", saved);
}

// Hovering over or dragging the position bar shows the frame under the
// pointer, small and decoded off the window's thread; the main picture stays.
TEST_F(FeaturesTest, SeekPreviewShowsTheFrameUnderThePointer)
{
    zdtest::Container c;
    c.rate = 2;
    const Rgb colours[] = {kRed, kGreen, kBlue, kWhite};
    for (const Rgb &rgb : colours)
        c.addFrame(zdtest::SolidRgbJpeg(64, 32, rgb.r, rgb.g, rgb.b));
    zdtest::TempFile clip(c.build());
    OpenFile(clip.path());
    QSlider *bar = V(*w).TrackBar1;
    QSignalSpy shown(&w->seekPreview(), &zd::ui::SeekPreview::shown);

    // Near the right end: the last frame (the bar's end is one past it).
    const QPoint right(bar->width() - 2, bar->height() / 2);
    QHelpEvent hover(QEvent::ToolTip, right, bar->mapToGlobal(right));
    QCoreApplication::sendEvent(bar, &hover);
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_EQ(w->seekPreview().frameShown(), 3);
    QLabel *preview = w->seekPreview().picture();
    EXPECT_TRUE(preview->isVisible());
    const QImage small = preview->pixmap().toImage();
    EXPECT_EQ(small.size(), QSize(zd::ui::SeekPreview::kWidth, zd::ui::SeekPreview::kWidth / 2));
    EXPECT_TRUE(Near(small.pixelColor(small.width() / 2, small.height() / 2), kWhite));
    EXPECT_TRUE(Near(ShownColour(*w), kRed)) << "the main picture keeps its frame";
    EXPECT_LT(preview->geometry().bottom(), bar->mapToGlobal(QPoint(0, 0)).y()) << "above the bar";

    // A drag shows each frame it passes.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(2, bar->height() / 2));
    QTest::mouseMove(bar, QPoint(bar->width() * 3 / 8, bar->height() / 2));
    const int dragged = std::min(bar->sliderPosition(), 3);
    if (w->seekPreview().frameShown() != dragged) {
        ASSERT_TRUE(shown.wait(20000));
    }
    EXPECT_EQ(w->seekPreview().frameShown(), dragged);
    EXPECT_TRUE(Near(preview->pixmap().toImage().pixelColor(80, 16), colours[dragged]));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() * 3 / 8, bar->height() / 2));
    EXPECT_FALSE(preview->isVisible());
    EXPECT_TRUE(errors.texts.isEmpty());
}

// A preview belongs to the file it was decoded from: after another file has
// been opened, the same place on the bar shows the new file's frame.
TEST_F(FeaturesTest, SeekPreviewFollowsTheFileOpenedSince)
{
    zdtest::TempFile first(SolidClip({kRed, kRed, kRed, kWhite}, 2));
    zdtest::TempFile second(SolidClip({kGreen, kGreen, kGreen, kBlue}, 2));
    QSlider *bar = V(*w).TrackBar1;
    QSignalSpy shown(&w->seekPreview(), &zd::ui::SeekPreview::shown);
    const QPoint right(bar->width() - 2, bar->height() / 2);
    auto hoverRightEnd = [&] {
        QHelpEvent hover(QEvent::ToolTip, right, bar->mapToGlobal(right));
        QCoreApplication::sendEvent(bar, &hover);
    };
    OpenFile(first.path());
    hoverRightEnd();
    ASSERT_TRUE(shown.wait(20000));
    ASSERT_EQ(w->seekPreview().frameShown(), 3);

    OpenFile(second.path());
    hoverRightEnd();
    ASSERT_TRUE(WaitUntil([&] { return shown.size() == 2; }, 20000)) << "the earlier file's preview stayed";
    EXPECT_EQ(w->seekPreview().frameShown(), 3);
    const QImage small = w->seekPreview().picture()->pixmap().toImage();
    EXPECT_TRUE(Near(small.pixelColor(small.width() / 2, small.height() / 2), kBlue));
    EXPECT_TRUE(errors.texts.isEmpty());
}

// In full screen a move of the mouse over the picture brings the bottom bar
// back for a while; Ctrl+O opens, Ctrl+Q and q quit.
TEST_F(FeaturesTest, FullScreenBarOnMouseMoveAndTheOpenAndQuitKeys)
{
    zdtest::TempFile clip(SolidClip({kRed}, 2));
    OpenFile(clip.path());
    Run(zd::ui::CommandId::FullScreen);
    QCoreApplication::processEvents();
    EXPECT_FALSE(V(*w).Panel2->isVisible());
    const QPoint at = V(*w).imgVideo->rect().center();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(V(*w).imgVideo->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(V(*w).imgVideo, &move);
    EXPECT_TRUE(V(*w).Panel2->isVisible());
    EXPECT_EQ(V(*w).Panel2->geometry().bottom(), w->centralWidget()->rect().bottom());
    // Between its controls the bar shows its own background, not the picture.
    ASSERT_TRUE(w->playback().waitForStill(std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    const QImage shot = w->grab().toImage();
    const QPoint aboveTheGroove = V(*w).Panel2->mapTo(w.get(), QPoint(V(*w).Panel2->width() / 2, 4));
    EXPECT_FALSE(Near(shot.pixelColor(aboveTheGroove), kRed));
    EXPECT_TRUE(Near(shot.pixelColor(V(*w).imgVideo->mapTo(w.get(), at)), kRed));
    EXPECT_TRUE(WaitUntil([this] { return !V(*w).Panel2->isVisible(); }, zd::ui::FullScreen::kBarMs + 3000));
    Run(zd::ui::CommandId::LeaveFullScreen);
    EXPECT_TRUE(V(*w).Panel2->isVisible());

    V(*w).imgVideo->setFocus();
    const int dialogs = dialogShown;
    QTest::keyClick(V(*w).imgVideo, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogShown, dialogs + 1);
    for (const QKeyCombination key : {QKeyCombination(Qt::ControlModifier, Qt::Key_Q), QKeyCombination(Qt::Key_Q)}) {
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        V(*w).imgVideo->setFocus();
        QTest::keyClick(V(*w).imgVideo, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(w->isVisible());
    }
}

// Each language file's own section, with English where a key is missing; a key
// present but empty stays empty.
TEST_F(FeaturesTest, ScreenTextsFollowTheLanguageWithEnglishAsFallback)
{
    zd::ui::ScreenTexts texts;
    texts.load(ZD_LANG_SOURCE_DIR "/english.ini");
    EXPECT_EQ(texts.missing(), 0);
    for (int i = 0; i < int(Text::Count); ++i)
        EXPECT_EQ(texts[Text(i)], zd::ui::ScreenTexts::english(Text(i))) << i;
    texts.load(ZD_LANG_SOURCE_DIR "/chinese.ini");
    EXPECT_EQ(texts.missing(), 0) << "every text is translated";
    EXPECT_EQ(texts[Text::MenuKeepAspect], QStringLiteral("保持比例"));

    QFile lang(programFolder.filePath(QStringLiteral("lang/mixed.ini")));
    ASSERT_TRUE(lang.open(QIODevice::WriteOnly));
    lang.write("[player]\nOpen.Caption=Auf\n[extras]\nmenu.keys=Tasten\nmenu.about=\nreadout.frame=Bild %1 von %2\n");
    lang.close();
    w->ApplyLanguage("mixed.ini");
    const zd::ui::ScreenTexts &applied = w->texts();
    EXPECT_EQ(applied[Text::MenuKeys], QStringLiteral("Tasten"));
    EXPECT_EQ(applied[Text::MenuAbout], QString());
    EXPECT_EQ(applied[Text::MenuOpen], QStringLiteral("Open..."));
    EXPECT_TRUE(V(*w).imgVideo->toolTip().contains(QStringLiteral("This list of keys")));

    // The readout speaks the language too.
    zdtest::TempFile clip(SolidClip({kRed, kGreen}, 2));
    OpenFile(clip.path());
    V(*w).imgVideo->setFocus();
    QTest::keyClick(V(*w).imgVideo, Qt::Key_Period);
    EXPECT_EQ(w->overlays().readout()->text(), QStringLiteral("0:00.50 / 0:01.00\nBild 1 von 2"));
    // A missing file leaves English everywhere.
    w->ApplyLanguage("nothing.ini");
    EXPECT_EQ(w->texts()[Text::MenuKeys], QStringLiteral("Keys"));
}

} // namespace

namespace {

using namespace zdtest;

class MarksTest : public WindowFixture {
protected:
    QString Message() const
    {
        return w->overlays().message()->isVisible() ? w->overlays().message()->text() : QString();
    }
    QAction *SaveItem() { return w->contextMenu()->findChild<QAction *>(QStringLiteral("menuSaveAb")); }

    static std::vector<std::vector<std::uint8_t>> Frames(const std::string &path)
    {
        zd::container::Reader reader;
        EXPECT_TRUE(reader.open(path, zd::container::Reader::Lock::Shared).opened());
        std::vector<std::vector<std::uint8_t>> frames(reader.frameCount());
        for (std::uint32_t i = 0; i < frames.size(); ++i)
            reader.readFrameData(i, frames[i]);
        return frames;
    }
};

// `l` sets A, then B, then clears them, and the message names the marks; `L`
// loops the whole clip. "Save A-B as..." is there while both marks are set and
// writes the frames from A through B byte for byte; a save over the file that
// plays is refused and leaves it whole.
TEST_F(MarksTest, KeysSetTheMarksAndTheMenuSavesThem)
{
    zdtest::TempFile clip(SolidClip({kRed, kGreen, kBlue, kWhite, kRed, kGreen}, 4));
    OpenFile(clip.path());
    QWidget *video = V(*w).imgVideo;
    video->setFocus();
    EXPECT_FALSE(SaveItem()->isEnabled());

    Run(zd::ui::CommandId::SeekFrame, 1);
    QTest::keyClick(video, Qt::Key_L);
    EXPECT_EQ(Message(), QStringLiteral("A set: 0:00.25"));
    EXPECT_FALSE(SaveItem()->isEnabled());
    Run(zd::ui::CommandId::SeekFrame, 3);
    QTest::keyClick(video, Qt::Key_L);
    EXPECT_EQ(Message(), QStringLiteral("A-B loop: 0:00.25 - 0:00.75"));
    EXPECT_TRUE(w->playback().loopsMarks());
    EXPECT_TRUE(SaveItem()->isEnabled());

    QTest::keyClick(video, Qt::Key_L, Qt::ShiftModifier);
    EXPECT_EQ(Message(), QStringLiteral("Loop: on"));
    EXPECT_TRUE(w->playback().loopAll());
    QTest::keyClick(video, Qt::Key_L, Qt::ShiftModifier);
    EXPECT_EQ(Message(), QStringLiteral("Loop: off"));

    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("piece.kqc"));
    QString suggested;
    QString answer = target;
    w->SaveClipDialog = [&](QWidget *, const QString &start) {
        suggested = start;
        return answer;
    };
    SaveItem()->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !suggested.isEmpty() && !w->clipSaver().busy(); }));
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("-1-3.kqc"))) << suggested.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return Message() == QStringLiteral("Saved ") + target; }))
        << Message().toStdString();
    const auto original = Frames(clip.path());
    const auto saved = Frames(QFile::encodeName(target).toStdString());
    ASSERT_EQ(saved.size(), 3u);
    for (std::size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(saved[i], original[1 + i]) << "frame " << i;

    answer = QString::fromStdString(clip.path());
    suggested.clear();
    SaveItem()->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !suggested.isEmpty() && !w->clipSaver().busy(); }));
    EXPECT_TRUE(WaitUntil([&] { return Message().contains(QStringLiteral("it is the file being played")); }))
        << Message().toStdString();
    EXPECT_EQ(Frames(clip.path()), original);

    QTest::keyClick(video, Qt::Key_L);
    EXPECT_EQ(Message(), QStringLiteral("A-B loop off"));
    EXPECT_FALSE(SaveItem()->isEnabled());
    EXPECT_TRUE(errors.texts.isEmpty());
}

} // namespace

namespace {

// `{` and `}` name the rate in the message and the readout, the bar showing
// the nearest of its speeds; Backspace returns to normal.
TEST_F(MarksTest, SpeedsBeyondTheBarAreNamed)
{
    zdtest::TempFile clip(SolidClip({kRed, kGreen}, 25));
    OpenFile(clip.path());
    QWidget *video = V(*w).imgVideo;
    video->setFocus();
    QTest::keyClick(video, Qt::Key_BraceRight);
    QTest::keyClick(video, Qt::Key_BraceRight);
    EXPECT_EQ(Message(), QStringLiteral("Speed: 4x"));
    EXPECT_EQ(w->playback().rate(), 100);
    EXPECT_EQ(V(*w).TrackBar2->value(), 3);
    w->overlays().showReadout();
    EXPECT_TRUE(w->overlays().readout()->text().contains(QStringLiteral("speed 4x")));
    QTest::keyClick(video, Qt::Key_BraceLeft);
    QTest::keyClick(video, Qt::Key_BraceLeft);
    QTest::keyClick(video, Qt::Key_BraceLeft);
    EXPECT_EQ(Message(), QStringLiteral("Speed: 0.5x"));
    EXPECT_EQ(V(*w).TrackBar2->value(), 1);
    QTest::keyClick(video, Qt::Key_Backspace);
    EXPECT_EQ(Message(), QStringLiteral("Speed: normal (1x)"));
    EXPECT_EQ(w->playback().rate(), 25);
    EXPECT_EQ(V(*w).TrackBar2->value(), 2);
    EXPECT_TRUE(errors.texts.isEmpty());
}

} // namespace

namespace {

// Paused, a drag of the position bar across a frame that fails: no box while
// the bar is held, one box once it is let go, the bar where it was let go and
// the picture of the frame there; the frame's error is named over the video
// with its file and frame.
TEST_F(FeaturesTest, AnErrorFoundDuringADragIsShownOnceTheBarIsLetGo)
{
    zdtest::Container c;
    c.rate = 10;
    c.addFrame(zdtest::SolidRgbJpeg(16, 16, kRed.r, kRed.g, kRed.b));
    c.addFrame(zdtest::SolidRgbJpeg(16, 16, kGreen.r, kGreen.g, kGreen.b));
    c.addFrame(zdtest::Bytes{0, 1, 2, 3});
    c.addFrame(zdtest::SolidRgbJpeg(16, 16, kBlue.r, kBlue.g, kBlue.b));
    zdtest::TempFile clip(c.build());
    OpenFile(clip.path());
    ASSERT_TRUE(WaitUntil([&] { return w->playback().loaded(); }));
    QSlider *bar = V(*w).TrackBar1;
    bar->setSliderDown(true);
    bar->setSliderPosition(2);
    QTest::qWait(50);
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'|').toStdString();
    EXPECT_TRUE(Message().contains(QStringLiteral(", frame 2: JPEG error #53."))) << Message().toStdString();
    bar->setSliderPosition(3);
    bar->setSliderDown(false);
    ASSERT_TRUE(WaitUntil([&] { return !errors.texts.isEmpty(); }));
    QTest::qWait(50);
    EXPECT_EQ(errors.texts, QStringList{QStringLiteral("JPEG error #53.")});
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(w->playback().position(), 3);
    EXPECT_TRUE(Near(ShownColour(*w), kBlue));
}

} // namespace

namespace {

// A recording cut off before its index plays from its frames, and the user
// is told why the bar grows and how to keep the index.
TEST_F(FeaturesTest, ACutOffRecordingPlaysAndSaysItsIndexWasRebuilt)
{
    const zdtest::Bytes whole = SolidClip({kRed, kGreen, kBlue}, 10);
    const std::size_t indexAt = std::size_t(whole[12]) | std::size_t(whole[13]) << 8 | std::size_t(whole[14]) << 16;
    zdtest::TempFile cutOff(zdtest::Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(indexAt)));
    OpenFile(cutOff.path());
    ASSERT_TRUE(WaitUntil([&] { return w->playback().loaded(); }));
    EXPECT_TRUE(Message().endsWith(QStringLiteral(": the index was rebuilt from the frames; kqc repair saves it")))
        << Message().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return w->playback().frameCount() == 3; }));
    EXPECT_EQ(V(*w).TrackBar1->maximum(), 3);
    EXPECT_TRUE(Near(ShownColour(*w), kRed));
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'|').toStdString();
}

} // namespace
