#include "tests/ui/UiTestSupport.h"

#include "settings/inifunc.h"
#include "ui/ErrorBox.h"
#include "ui/VideoImage.h"
#include "ui/playback/Playback.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QImage>
#include <QPixmap>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zdtest {

zdtest::Bytes SolidClip(const std::vector<Rgb> &colours, std::uint8_t rate)
{
    zdtest::Container c;
    c.rate = rate;
    for (const Rgb &colour : colours)
        c.addFrame(zdtest::SolidRgbJpeg(16, 16, colour.r, colour.g, colour.b));
    return c.build();
}

ErrorLog::ErrorLog()
{
    zd::ui::SetErrorBoxHook([this](const QString &title, const QString &text) {
        titles << title;
        texts << text;
    });
}

ErrorLog::~ErrorLog()
{
    zd::ui::SetErrorBoxHook({});
}

bool ReaderHolds(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

int PeriodMs(TFrmPlayer &w)
{
    const int rate = w.playback().rate();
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
    const QImage shot = w.imgVideo->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

bool Near(const QColor &c, Rgb want, int tolerance)
{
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
    lang.close();
    savedProgramFolder = inifunc::ProgramFolder();
    inifunc::SetBasePath(QFile::encodeName(programFolder.path() + u'/').toStdString());

    w = std::make_unique<TFrmPlayer>();
    w->Arguments = QStringList{QStringLiteral("zoduduzo")};
    w->OpenDialog = [this](QWidget *, const QString &filter) {
        EXPECT_EQ(filter, QStringLiteral("Kqc File(*.kqc);;All files (*)"));
        ++dialogShown;
        return nextChoice;
    };
    w->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(w->btnPlay->text(), QStringLiteral("Play"));
}

void PlayerTest::TearDown()
{
    if (w)
        w->close();
    w.reset();
    inifunc::SetBasePath(savedProgramFolder);
}

void PlayerTest::OpenFile(const std::string &path)
{
    nextChoice = QString::fromStdString(path);
    w->btnOpen->click();
    EXPECT_TRUE(w->playback().waitForStill(std::chrono::seconds(20)));
}

void PlayerTest::Play()
{
    w->btnPlay->click();
}

} // namespace zdtest
