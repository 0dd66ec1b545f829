// The extras added for users of other players: messages for refused files,
// the speed message, the context menu, keep aspect, saving a frame and the
// extras' own texts in every language.

#include "tests/ui/extras/ExtrasFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/extras/ExtrasTexts.h"
#include "ui/extras/PlayerExtras.h"

#include "container/Reader.h"
#include "settings/IniFile.h"
#include "settings/inifunc.h"
#include "ui/VideoImage.h"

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
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using namespace zdtest;
using zd::ui::PlayerExtras;
using zd::ui::Text;

// Drives a player window with its extras attached through keys, sent events and menu actions, then
// reads the outcome from the message overlay, the widgets, grabbed pixels and the settings file.
// The base fixture supplies the window, the extras, the program folder and the record of error
// boxes that the tests share. Clips are written to temporary files from frames of one colour, so a
// single pixel tells which frame is shown. Previews, saved frames and timed hiding finish later in
// the event loop, so the tests wait for a signal or a condition before they look.
class FeaturesTest : public ExtrasFixture {
protected:
    // A hidden overlay counts as no message, so text left over from an earlier one cannot satisfy
    // a check.
    QString Message() const
    {
        return extras->messageOverlay()->isVisible() ? extras->messageOverlay()->text() : QString();
    }

    // Looks an action up by object name, which stays the same when the language changes its text.
    // The result is null when no action has that name, so check it before use where the name is in
    // doubt.
    QAction *Item(const char *name) { return extras->contextMenu()->findChild<QAction *>(QLatin1String(name)); }
};

TEST_F(FeaturesTest, RefusedOpensSayWhyOverTheVideoAndChangeNothingElse)
{
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("gone.kqc"));
    const QString notKqc = folder.filePath(QStringLiteral("clip.mp4"));
    QFile f(notKqc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file exists and can be read, so only its content can be the reason for the refusal.
    f.write(QByteArray(200, 'x'));
    f.close();
    zdtest::TempFile busy(SolidClip({kGreen}, 2));
    // The reader keeps the file open until the test ends; that is what makes the third case "in
    // use".
    zd::container::Reader holder;
    ASSERT_TRUE(holder.open(busy.path()).opened());

    // Both frames are red, so the colour check after a refusal holds whichever of them was on
    // show.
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Each case starts from a loaded clip, so the refusal has a file to drop and a last
        // picture to keep.
        OpenFile(playing.path());
        ASSERT_TRUE(w->playback().loaded());
        OpenFile(c.path.toStdString());
        EXPECT_EQ(Message(), c.message);
        // As a refusal leaves it: no file, the last picture kept.
        EXPECT_FALSE(w->playback().loaded());
        EXPECT_TRUE(Near(ShownColour(*w), kRed));
    }
    EXPECT_TRUE(errors.texts.isEmpty()) << "no message box";
    // The message has to go away by itself, with no key or click.
    EXPECT_TRUE(WaitUntil([this] { return !extras->messageOverlay()->isVisible(); }));
}

TEST_F(FeaturesTest, RefusedCommandLineFileIsNamedToo)
{
    TFrmPlayer fresh;
    PlayerExtras *freshExtras = zd::ui::AttachPlayerExtras(&fresh);
    // The arguments are set and the extras attached before the window is shown, since showing it
    // is what opens the named file. The first entry is the program's name, as in argv, and the
    // second is the file.
    fresh.Arguments = QStringList{QStringLiteral("zoduduzo"), QStringLiteral("/nowhere/at/all.kqc")};
    fresh.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(freshExtras->messageOverlay()->isVisible());
    EXPECT_EQ(freshExtras->messageOverlay()->text(), QStringLiteral("Cannot open all.kqc: no such file"));
    EXPECT_TRUE(errors.texts.isEmpty());
    fresh.close();
}

TEST_F(FeaturesTest, SpeedChangesAreNamed)
{
    zdtest::TempFile clip(SolidClip({kRed, kGreen}, 25));
    OpenFile(clip.path());
    EXPECT_EQ(Message(), QString()) << "opening resets the speed without a word";
    w->imgVideo->setFocus();
    // The speed bar stands at 2 after opening, so this key takes it to 3, double; the two that
    // follow take it to 2, normal, and 1, slow.
    QTest::keyClick(w->imgVideo, Qt::Key_BracketRight);
    EXPECT_EQ(Message(), QStringLiteral("Speed: double (2x)"));
    QTest::keyClick(w->imgVideo, Qt::Key_BracketLeft);
    EXPECT_EQ(Message(), QStringLiteral("Speed: normal (1x)"));
    QTest::keyClick(w->imgVideo, Qt::Key_BracketLeft);
    EXPECT_EQ(Message(), QStringLiteral("Speed: slow (0.3x)"));
    // A move of the bar by the user says the same.
    w->TrackBar2->setFocus();
    // One step up from slow, 1, gives normal, 2. The overlay last said slow, so the awaited text
    // can only come from this key.
    QTest::keyClick(w->TrackBar2, Qt::Key_Right);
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
        // Each caption is the file's own path, so the text of the Open button later tells which
        // language file was really applied.
        f.write(QByteArray("[player]\nOpen.Caption=") + name + "\n");
    }

    // A right-click over the video pops it up.
    const QPoint at = w->imgVideo->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, w->imgVideo->mapToGlobal(at));
    QCoreApplication::sendEvent(w->imgVideo, &click);
    QMenu *menu = w->findChild<QMenu *>(QStringLiteral("contextMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    menu->close();

    QStringList texts;
    // Separators become dashes, so one comparison covers the presence, order and grouping of the
    // entries. A submenu appears by its title alone.
    for (QAction *a : extras->contextMenu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts.join(u'|'),
              QStringLiteral("Open...|Play|Speed|-|Full screen|Keep aspect|-|Language|About|Keys"));
    // Speed 2, normal, is the one ticked after a file is opened.
    EXPECT_TRUE(Item("menuSpeed2")->isChecked());
    EXPECT_EQ(Item("menuKeys")->shortcut(), QKeySequence(Qt::Key_F1));

    struct Run {
        const char *item;
        std::function<bool()> done;
    };
    // The order matters: each entry starts from the state the one before it left. Play, keep
    // aspect and full screen come in pairs, on and then off, so later entries and the checks after
    // the loop find them switched back.
    const Run runs[] = {
        {"menuPlay", [this] { return w->playback().playing(); }},
        {"menuPlay", [this] { return !w->playback().playing(); }},
        {"menuSpeed3", [this] { return w->TrackBar2->value() == 3; }},
        {"menuKeepAspect", [this] { return w->imgVideo->keepAspect(); }},
        {"menuKeepAspect", [this] { return !w->imgVideo->keepAspect(); }},
        {"menuChinese",
         [this] {
             // The stored name, the caption taken from the file and the tick must all agree, and
             // the other language has to lose its tick.
             return w->LanguageFile == "chinese" && w->Open->text() == "lang/chinese" &&
                    Item("menuChinese")->isChecked() && !Item("menuEnglish")->isChecked();
         }},
        {"menuEnglish",
         [this] {
             return w->LanguageFile == "english" && w->Open->text() == "lang/english" &&
                    Item("menuEnglish")->isChecked() && !Item("menuChinese")->isChecked();
         }},
        {"menuKeys", [this] { return extras->keyHelpBox() && extras->keyHelpBox()->isVisible(); }},
        {"menuFullScreen", [this] { return extras->isFullScreen(); }},
        {"menuFullScreen", [this] { return !extras->isFullScreen(); }},
    };
    for (const Run &r : runs) {
        SCOPED_TRACE(r.item);
        QAction *item = Item(r.item);
        ASSERT_NE(item, nullptr);
        item->trigger();
        // An action may take effect only after further events, so its condition is polled for up
        // to two seconds instead of being read once.
        EXPECT_TRUE(WaitUntil(r.done, 2000));
    }
    EXPECT_EQ(Item("menuPlay")->text(), QStringLiteral("Play"));
    // No entry after menuSpeed3 touches the speed, so its tick must have lasted through the
    // language changes and full screen.
    EXPECT_TRUE(Item("menuSpeed3")->isChecked());
    EXPECT_TRUE(errors.texts.isEmpty());
    if (extras->keyHelpBox())
        extras->keyHelpBox()->close();
}

TEST_F(FeaturesTest, KeepAspectLetterboxesInBlackAndIsRememberedPerUser)
{
    // A portrait clip: 16 x 64 pixels.
    zdtest::Container c;
    c.rate = 2;
    c.addFrame(zdtest::SolidRgbJpeg(16, 64, kWhite.r, kWhite.g, kWhite.b));
    zdtest::TempFile clip(c.build());
    OpenFile(clip.path());
    VideoImage *video = w->imgVideo;
    EXPECT_FALSE(video->keepAspect()) << "stretched by default";
    QImage shot = video->grab().toImage();
    // This point near the left edge tells the two modes apart: it is white when the picture is
    // stretched and black when it lies in the side bar.
    EXPECT_TRUE(Near(shot.pixelColor(2, shot.height() / 2), kWhite));

    w->imgVideo->setFocus();
    QTest::keyClick(video, Qt::Key_A);
    EXPECT_TRUE(video->keepAspect());
    const QRect picture = video->pictureRect();
    EXPECT_EQ(picture.height(), video->height());
    // The clip is 16 by 64, so its width is a quarter of its height: a video area 400 high gives a
    // picture 100 wide. One pixel is allowed for rounding.
    EXPECT_NEAR(picture.width(), video->height() / 4, 1);
    EXPECT_NEAR(picture.center().x(), video->rect().center().x(), 1);
    // The grab must not run before the still picture is ready and the event loop has had a chance
    // to paint it.
    ASSERT_TRUE(w->playback().waitForStill(std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    shot = video->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, shot.height() / 2), QColor(Qt::black));
    EXPECT_TRUE(Near(shot.pixelColor(shot.width() / 2, shot.height() / 2), kWhite));
    // The choice is read back while the window is still open, so it is written on the key press
    // and not on closing. The empty default keeps a missing key apart from a stored 0.
    EXPECT_EQ(zd::IniFile(inifunc::UserSettingsFilePath()).readString(u"extras", u"keepAspect", u""), u"1");

    // A new window of the same user starts letterboxed; A again stretches.
    TFrmPlayer next;
    zd::ui::AttachPlayerExtras(&next);
    // This window is never shown, so attaching the extras is enough to apply the stored choice.
    EXPECT_TRUE(next.imgVideo->keepAspect());
    QTest::keyClick(video, Qt::Key_A);
    EXPECT_FALSE(video->keepAspect());
    EXPECT_EQ(video->pictureRect(), video->rect());
    EXPECT_EQ(zd::IniFile(inifunc::UserSettingsFilePath()).readString(u"extras", u"keepAspect", u""), u"0");
}

TEST_F(FeaturesTest, SKeySavesTheFrameAtFullSizeAndNamesTheFile)
{
    QTemporaryDir pictures;
    // The variable belongs to the whole process, so its value is kept here and put back at the end
    // for the tests that follow.
    const QByteArray saved = qgetenv("XDG_PICTURES_DIR");
    qputenv("XDG_PICTURES_DIR", QFile::encodeName(pictures.path()));
    zdtest::Container c;
    c.rate = 2;
    // The frame size is chosen here and has nothing to do with the size of the video widget, so
    // the size check below tells a saved frame from a grab of the screen.
    c.addFrame(zdtest::SolidRgbJpeg(40, 24, kRed.r, kRed.g, kRed.b));
    c.addFrame(zdtest::SolidRgbJpeg(40, 24, kBlue.r, kBlue.g, kBlue.b));
    zdtest::TempFile clip(c.build());
    OpenFile(clip.path());
    w->imgVideo->setFocus();
    QTest::keyClick(w->imgVideo, Qt::Key_Period); // frame 1, blue
    // A spy records only what is sent after it is made, so it has to exist before the key is
    // pressed.
    QSignalSpy savedSpy(extras, &PlayerExtras::frameSaved);
    QTest::keyClick(w->imgVideo, Qt::Key_S);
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
    // The index in this list is also the frame number, so a frame's expected colour can be looked
    // up directly.
    const Rgb colours[] = {kRed, kGreen, kBlue, kWhite};
    for (const Rgb &rgb : colours)
        c.addFrame(zdtest::SolidRgbJpeg(64, 32, rgb.r, rgb.g, rgb.b));
    zdtest::TempFile clip(c.build());
    OpenFile(clip.path());
    QSlider *bar = w->TrackBar1;
    QSignalSpy shown(extras, &PlayerExtras::previewShown);

    // Near the right end: the last frame (the bar's end is one past it).
    const QPoint right(bar->width() - 2, bar->height() / 2);
    QHelpEvent hover(QEvent::ToolTip, right, bar->mapToGlobal(right));
    QCoreApplication::sendEvent(bar, &hover);
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_EQ(extras->previewFrame(), 3);
    QLabel *preview = extras->seekPreview();
    EXPECT_TRUE(preview->isVisible());
    const QImage small = preview->pixmap().toImage();
    // The frame is 64 by 32, so at the fixed preview width its height is half of that.
    EXPECT_EQ(small.size(), QSize(PlayerExtras::kPreviewWidth, PlayerExtras::kPreviewWidth / 2));
    EXPECT_TRUE(Near(small.pixelColor(small.width() / 2, small.height() / 2), kWhite));
    EXPECT_TRUE(Near(ShownColour(*w), kRed)) << "the main picture keeps its frame";
    EXPECT_LT(preview->geometry().bottom(), bar->mapToGlobal(QPoint(0, 0)).y()) << "above the bar";

    // A drag shows each frame it passes.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(2, bar->height() / 2));
    // With positions 0 to 4 on the bar, three eighths of the way is about 1.5, between two frames.
    // Style and rounding decide which one it is, so the expected frame is read from the slider and
    // not written down.
    QTest::mouseMove(bar, QPoint(bar->width() * 3 / 8, bar->height() / 2));
    // The slider can stand at 4, one past the last frame; the limit of 3 keeps both the expected
    // frame and the colour lookup in range.
    const int dragged = std::min(bar->sliderPosition(), 3);
    // The preview may already have arrived while the mouse events were handled. Waiting for one
    // more signal would then run into the timeout, so the wait is made only when the frame is not
    // there yet.
    if (extras->previewFrame() != dragged)
        ASSERT_TRUE(shown.wait(20000));
    EXPECT_EQ(extras->previewFrame(), dragged);
    // The point 80, 16 has to lie inside the preview, so kPreviewWidth must stay above 80 for this
    // check to work.
    EXPECT_TRUE(Near(preview->pixmap().toImage().pixelColor(80, 16), colours[dragged]));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() * 3 / 8, bar->height() / 2));
    EXPECT_FALSE(preview->isVisible());
    EXPECT_TRUE(errors.texts.isEmpty());
}

// A preview belongs to the file it was decoded from: after another file has
// been opened, the same place on the bar shows the new file's frame.
TEST_F(FeaturesTest, SeekPreviewFollowsTheFileOpenedSince)
{
    // Both clips have the same length and rate, so the right end of the bar means frame 3 in each
    // and only the colour differs. A preview remembered by frame number alone would show white
    // where blue is due.
    zdtest::TempFile first(SolidClip({kRed, kRed, kRed, kWhite}, 2));
    zdtest::TempFile second(SolidClip({kGreen, kGreen, kGreen, kBlue}, 2));
    QSlider *bar = w->TrackBar1;
    QSignalSpy shown(extras, &PlayerExtras::previewShown);
    const QPoint right(bar->width() - 2, bar->height() / 2);
    auto hoverRightEnd = [&] {
        QHelpEvent hover(QEvent::ToolTip, right, bar->mapToGlobal(right));
        QCoreApplication::sendEvent(bar, &hover);
    };
    OpenFile(first.path());
    hoverRightEnd();
    ASSERT_TRUE(shown.wait(20000));
    ASSERT_EQ(extras->previewFrame(), 3);

    OpenFile(second.path());
    hoverRightEnd();
    // The total is polled because the second signal may come before the waiting starts. The first
    // preview made it 1, so 2 means that the new file's frame was really shown.
    ASSERT_TRUE(WaitUntil([&] { return shown.size() == 2; }, 20000)) << "the earlier file's preview stayed";
    EXPECT_EQ(extras->previewFrame(), 3);
    const QImage small = extras->seekPreview()->pixmap().toImage();
    EXPECT_TRUE(Near(small.pixelColor(small.width() / 2, small.height() / 2), kBlue));
    EXPECT_TRUE(errors.texts.isEmpty());
}

// In full screen a move of the mouse over the picture brings the bottom bar
// back for a while; Ctrl+O opens, Ctrl+Q and q quit.
TEST_F(FeaturesTest, FullScreenBarOnMouseMoveAndTheOpenAndQuitKeys)
{
    zdtest::TempFile clip(SolidClip({kRed}, 2));
    OpenFile(clip.path());
    extras->enterFullScreen();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->Panel2->isVisible());
    const QPoint at = w->imgVideo->rect().center();
    // No button is held, so this is a plain move and neither a click nor a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(w->imgVideo->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w->imgVideo, &move);
    EXPECT_TRUE(w->Panel2->isVisible());
    EXPECT_EQ(w->Panel2->geometry().bottom(), w->centralWidget()->rect().bottom());
    // Between its controls the bar shows its own background, not the picture.
    ASSERT_TRUE(w->playback().waitForStill(std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    const QImage shot = w->grab().toImage();
    // The grab covers the whole window, so points on the bar and on the video are mapped to window
    // coordinates first. This one lies 4 pixels below the bar's top edge, halfway along.
    const QPoint aboveTheGroove = w->Panel2->mapTo(w.get(), QPoint(w->Panel2->width() / 2, 4));
    EXPECT_FALSE(Near(shot.pixelColor(aboveTheGroove), kRed));
    // The same grab must show the red picture at its centre; otherwise the check above would also
    // pass on a window that had drawn nothing.
    EXPECT_TRUE(Near(shot.pixelColor(w->imgVideo->mapTo(w.get(), at)), kRed));
    // The bar hides after its own delay; the extra three seconds leave room for a slow machine.
    EXPECT_TRUE(WaitUntil([this] { return !w->Panel2->isVisible(); }, PlayerExtras::kFullScreenBarMs + 3000));
    extras->leaveFullScreen();
    // Outside full screen the bar is there without any mouse move.
    EXPECT_TRUE(w->Panel2->isVisible());

    w->imgVideo->setFocus();
    // Only the increase is checked, so dialogs counted earlier do not matter.
    const int dialogs = dialogShown;
    QTest::keyClick(w->imgVideo, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogShown, dialogs + 1);
    for (const QKeyCombination key : {QKeyCombination(Qt::ControlModifier, Qt::Key_Q), QKeyCombination(Qt::Key_Q)}) {
        // Quitting hides the window, so it is shown, activated and given focus again before the
        // second key is tried.
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        w->imgVideo->setFocus();
        QTest::keyClick(w->imgVideo, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(w->isVisible());
    }
}

// Each language file's own section, with English where a key is missing; a key
// present but empty stays empty.
TEST_F(FeaturesTest, ExtrasTextsFollowTheLanguageWithEnglishAsFallback)
{
    zd::ui::ExtrasTexts texts;
    texts.load(ZD_LANG_SOURCE_DIR "/english.ini");
    EXPECT_EQ(texts.missing(), 0);
    // english.ini has to match the built-in English word for word, so a changed text must be
    // changed in both places.
    for (int i = 0; i < int(Text::Count); ++i)
        EXPECT_EQ(texts[Text(i)], zd::ui::ExtrasTexts::english(Text(i))) << i;
    texts.load(ZD_LANG_SOURCE_DIR "/chinese.ini");
    EXPECT_EQ(texts.missing(), 0) << "every text is translated";
    EXPECT_EQ(texts[Text::MenuKeepAspect], QStringLiteral("保持比例"));

    // QFile creates no folders, so the lang folder has to exist in the program folder by now.
    QFile lang(programFolder.filePath(QStringLiteral("lang/mixed.ini")));
    ASSERT_TRUE(lang.open(QIODevice::WriteOnly));
    // Three cases in one file: menu.keys is translated, menu.about is present but empty, and the
    // text for Open is left out and falls back to English.
    lang.write("[player]\nOpen.Caption=Auf\n[extras]\nmenu.keys=Tasten\nmenu.about=\nreadout.frame=Bild %1 von %2\n");
    lang.close();
    w->ApplyLanguage("mixed.ini");
    const zd::ui::ExtrasTexts &applied = extras->texts();
    EXPECT_EQ(applied[Text::MenuKeys], QStringLiteral("Tasten"));
    EXPECT_EQ(applied[Text::MenuAbout], QString());
    EXPECT_EQ(applied[Text::MenuOpen], QStringLiteral("Open..."));
    EXPECT_TRUE(w->imgVideo->toolTip().contains(QStringLiteral("This list of keys")));

    // The readout speaks the language too.
    zdtest::TempFile clip(SolidClip({kRed, kGreen}, 2));
    OpenFile(clip.path());
    w->imgVideo->setFocus();
    QTest::keyClick(w->imgVideo, Qt::Key_Period);
    // Frame numbers count from 0, so the second of two frames reads 1 of 2. At two frames a second
    // it starts at 1 / 2 = 0.50 s, and the clip lasts 2 / 2 = 1.00 s.
    EXPECT_EQ(extras->overlay()->text(), QStringLiteral("0:00.50 / 0:01.00\nBild 1 von 2"));
    // A missing file leaves English everywhere.
    w->ApplyLanguage("nothing.ini");
    // The texts of the language before must not linger: "Tasten" goes back to "Keys".
    EXPECT_EQ(extras->texts()[Text::MenuKeys], QStringLiteral("Keys"));
}

} // namespace
