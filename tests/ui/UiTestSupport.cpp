/*
 * Builds and drives a real TFrmPlayer for the window tests and reads back what it shows. The
 * fixture points the program folder at a temporary one holding an English language file, then
 * opens a window whose Open dialog is a stub. Tests work through the window's own controls, found
 * by object name, and wait on the playback object instead of sleeping.
 */
#include "tests/ui/UiTestSupport.h"

#include "settings/inifunc.h"
#include "ui/commands/ErrorBox.h"
#include "ui/window/VideoImage.h"
#include "ui/playback/Playback.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QImage>
#include <QPixmap>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zdtest {

namespace {

// A missing or wrongly typed part fails the test under its name but does not stop it: the null
// pointer is returned and lands in the View.
template <class T>
T *Part(const TFrmPlayer &w, const char *name)
{
    T *part = w.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(part, nullptr) << name;
    return part;
}

} // namespace

View::View(const TFrmPlayer &w)
    : Panel1(Part<QFrame>(w, "Panel1")), Panel2(Part<QFrame>(w, "Panel2")), Panel3(Part<QFrame>(w, "Panel3")),
      Panel4(Part<QFrame>(w, "Panel4")), Panel5(Part<QFrame>(w, "Panel5")), MainMenu1(Part<QMenuBar>(w, "MainMenu1")),
      file1(Part<QMenu>(w, "file1")), Language(Part<QMenu>(w, "Language")), Help(Part<QMenu>(w, "Help")),
      Open(Part<QAction>(w, "Open")), exit(Part<QAction>(w, "exit")), Play1(Part<QAction>(w, "Play1")),
      N1(Part<QAction>(w, "N1")), About(Part<QAction>(w, "About")), Shape1(Part<QWidget>(w, "Shape1")),
      imgVideo(Part<VideoImage>(w, "imgVideo")), tm_video(Part<QTimer>(w, "tm_video")),
      lbSpeed(Part<QLabel>(w, "lbSpeed")), TrackBar1(Part<QSlider>(w, "TrackBar1")),
      TrackBar2(Part<QSlider>(w, "TrackBar2")), btnOpen(Part<QPushButton>(w, "btnOpen")),
      btnPlay(Part<QPushButton>(w, "btnPlay"))
{
}

ErrorLog::ErrorLog()
{
    // The hook holds this object's address, so the log must stay in place until its destructor
    // takes the hook off.
    zd::ui::SetErrorBoxHook([this](const QString &title, const QString &text) {
        titles << title;
        texts << text;
    });
}

ErrorLog::~ErrorLog()
{
    zd::ui::SetErrorBoxHook({});
}

QString ReadText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void WriteText(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT_TRUE leaves only this function; the failure is recorded and the calling test carries
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

bool ReaderHolds(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // flock locks belong to the open file description, so this fresh one conflicts with the
    // reader's even inside one process. LOCK_NB makes the call fail at once instead of waiting,
    // and a lock won here goes with the close below.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

int PeriodMs(TFrmPlayer &w)
{
    const int rate = w.playback().rate();
    // Rounded down: a rate of 30 gives 33. The test for 0 avoids a division by zero.
    return rate > 0 ? 1000 / rate : 0;
}

void Tick(TFrmPlayer &w)
{
    // The tick presents what the workers decoded ahead; waiting for that first
    // makes every tick of a test show its frame, however busy the machine.
    EXPECT_TRUE(w.playback().waitForNextFrame(std::chrono::seconds(20)));
    zd::ui::Guarded([&w] { w.tm_videoTimer(); });
}

QColor ShownColour(TFrmPlayer &w)
{
    const QImage shot = V(w).imgVideo->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

void Patient(TFrmPlayer &w)
{
    w.playback().setStillWait(std::chrono::seconds(20));
}

bool Near(const QColor &c, Rgb want, int tolerance)
{
    // The limit itself still counts as near: with a tolerance of 40, a wanted 255 accepts 215 and
    // refuses 214.
    return std::abs(c.red() - want.r) <= tolerance && std::abs(c.green() - want.g) <= tolerance &&
           std::abs(c.blue() - want.b) <= tolerance;
}

void PlayerTest::SetUp()
{
    ASSERT_TRUE(programFolder.isValid());
    QDir().mkpath(programFolder.filePath(QStringLiteral("lang")));
    QFile lang(programFolder.filePath(QStringLiteral("lang/english.ini")));
    ASSERT_TRUE(lang.open(QIODevice::WriteOnly));
    lang.write("[player]\nfile1.Caption=File\nOpen.Caption=Open\nPlay1.Caption=Play\nexit.Caption=Exit\n"
               "btnOpen.Caption=Open\nbtnPlay_play.Caption=Play\nbtnPlay_pause.Caption=Pause\n"
               "lbSpeed.Caption=Speed\n");
    // Closing writes out the buffered text before the window is made.
    lang.close();
    savedProgramFolder = inifunc::ProgramFolder();
    inifunc::SetBasePath(QFile::encodeName(programFolder.path() + u'/').toStdString());

    w = std::make_unique<TFrmPlayer>();
    Patient(*w);
    w->setStartOptions({.arguments = QStringList{QStringLiteral("zoduduzo")}});
    w->OpenDialog = [this](QWidget *, const QString &filter) {
        EXPECT_EQ(filter, QStringLiteral("Kqc File(*.kqc);;All files (*)"));
        ++dialogShown;
        return nextChoice;
    };
    w->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(V(*w).btnPlay->text(), QStringLiteral("Play"));
}

void PlayerTest::TearDown()
{
    // Null when a failed ASSERT ended SetUp before the window was made; TearDown runs even then.
    if (w)
        w->close();
    w.reset();
    // Restored only after the window is gone, so its closing still works with the test's own
    // folder.
    inifunc::SetBasePath(savedProgramFolder);
}

void PlayerTest::OpenFile(const std::string &path)
{
    // Set before the click, because click() runs the handler before it returns.
    nextChoice = QString::fromStdString(path);
    V(*w).btnOpen->click();
    EXPECT_TRUE(w->playback().waitForStill(std::chrono::seconds(20)));
}

void PlayerTest::Play()
{
    V(*w).btnPlay->click();
}

} // namespace zdtest
