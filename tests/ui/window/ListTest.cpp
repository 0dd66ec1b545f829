// Lists in the window: the command line's files played as one list, the keys
// and the menu items for the next and previous file, the readout naming the
// file's place, and the ends of a list said over the video.

#include "tests/ui/window/WindowFixture.h"

#include <QFileInfo>
#include <QMenu>

using namespace zdtest;
using zd::ui::CommandId;

namespace {

class ListTest : public WindowFixture {
protected:
    QString Message() const
    {
        return w->overlays().message()->isVisible() ? w->overlays().message()->text() : QString();
    }
    QString Readout() const { return w->overlays().readout()->text(); }
    QAction *MenuItem(const char *name)
    {
        return w->contextMenu()->findChild<QAction *>(QString::fromLatin1(name));
    }
};

} // namespace

// Three files on the command line, the middle one no container: the first
// plays, the broken one is named over the video when the list comes to it and
// passed over, and the readout counts the files of the list. Page Down and
// Page Up (and the menu's items) go to the next and previous file, passing
// over the broken one; at the ends the message says there is none.
TEST_F(ListTest, CommandLineFilesPlayAsOneListWithNextAndPrevious)
{
    TempFile a(SolidClip({kRed, kRed}, 10));
    TempFile broken(Bytes{'n', 'o'});
    TempFile c(SolidClip({kBlue, kBlue}, 10));
    w->setStartOptions({.files = {a.path(), broken.path(), c.path()}});
    w->OpenFromCommandLine();
    ASSERT_TRUE(WaitUntil([&] { return w->playback().loaded(); }));
    EXPECT_EQ(w->playback().fileName(), a.path());
    EXPECT_TRUE(Near(ShownColour(*w), kRed));
    ASSERT_TRUE(WaitUntil([&] { return w->overlays().readout()->isVisible(); }));
    EXPECT_TRUE(Readout().endsWith(QStringLiteral("\nfile 1 / 3"))) << Readout().toStdString();
    EXPECT_FALSE(MenuItem("menuPreviousFile")->isEnabled());
    EXPECT_TRUE(MenuItem("menuNextFile")->isEnabled());

    Play();
    EXPECT_TRUE(Message().contains(QFileInfo(QString::fromStdString(broken.path())).fileName()))
        << Message().toStdString();
    Key(Qt::Key_PageDown);
    ASSERT_TRUE(WaitUntil([&] { return w->playback().fileName() == c.path() && w->playback().playing(); }));
    EXPECT_EQ(w->playback().recording().index(), 2);
    ASSERT_TRUE(WaitUntil([&] { return Readout().endsWith(QStringLiteral("\nfile 3 / 3")); }))
        << Readout().toStdString();
    EXPECT_FALSE(MenuItem("menuNextFile")->isEnabled());

    Key(Qt::Key_PageDown);
    EXPECT_EQ(Message(), QStringLiteral("No next file"));
    EXPECT_EQ(w->playback().fileName(), c.path());
    Key(Qt::Key_PageUp);
    ASSERT_TRUE(WaitUntil([&] { return w->playback().fileName() == a.path(); }));
    Key(Qt::Key_PageUp);
    EXPECT_EQ(Message(), QStringLiteral("No previous file"));

    MenuItem("menuNextFile")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return w->playback().fileName() == c.path(); }));
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'\n').toStdString();
}

// `>` and `<` do what Page Down and Page Up do; a file opened alone walks its
// folder, and the readout then names no place in a list.
TEST_F(ListTest, AngleKeysWalkTheFolderOfAFileOpenedAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const char *name, const Bytes &bytes) {
        const std::string path = dir.path().toStdString() + "/" + name;
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
        return path;
    };
    const std::string first = write("day_9.kqc", SolidClip({kRed}, 5));
    const std::string second = write("day_10.kqc", SolidClip({kGreen}, 5));
    OpenFile(first);
    QTest::keyClick(w.get(), Qt::Key_Greater);
    ASSERT_TRUE(WaitUntil([&] { return w->playback().fileName() == second; }));
    EXPECT_TRUE(Near(ShownColour(*w), kGreen));
    EXPECT_EQ(Message(), QStringLiteral("day_10.kqc")) << "the file gone to is named";
    w->overlays().showReadout();
    EXPECT_FALSE(Readout().contains(QStringLiteral("file "))) << Readout().toStdString();
    QTest::keyClick(w.get(), Qt::Key_Less);
    ASSERT_TRUE(WaitUntil([&] { return w->playback().fileName() == first; }));
    EXPECT_TRUE(errors.texts.isEmpty());
}

// A list whose first file cannot be opened starts with the next one; the
// message naming the broken file fades as the list goes on, where a refusal
// over an empty video area would stay until the next command.
TEST_F(ListTest, BrokenFirstFileIsNamedAndTheMessageFades)
{
    TempFile broken(Bytes{'n', 'o'});
    TempFile a(SolidClip({kGreen}, 10));
    w->setStartOptions({.files = {broken.path(), a.path()}});
    w->OpenFromCommandLine();
    ASSERT_TRUE(WaitUntil([&] { return w->playback().loaded(); }));
    EXPECT_EQ(w->playback().fileName(), a.path());
    EXPECT_TRUE(Message().contains(QFileInfo(QString::fromStdString(broken.path())).fileName()));
    EXPECT_TRUE(WaitUntil([&] { return Message().isEmpty(); }));
    EXPECT_TRUE(errors.texts.isEmpty());
}

// A recording of two one-second files: the position bar spans both, the
// readout gives the recording's time beside the file's, and the go-to prompt
// takes recording times. The bar's span switches to the file and back.
TEST_F(ListTest, TheBarSpansTheRecordingAndGoToTakesItsTimes)
{
    TempFile a(SolidClip(std::vector<Rgb>(10, kRed), 10));
    TempFile b(SolidClip(std::vector<Rgb>(10, kBlue), 10));
    const QString bName = QFileInfo(QString::fromStdString(b.path())).fileName();
    w->setStartOptions({.files = {a.path(), b.path()}});
    w->OpenFromCommandLine();
    ASSERT_TRUE(WaitUntil([&] { return w->playback().loaded(); }));
    QSlider *bar = V(*w).TrackBar1;
    EXPECT_EQ(bar->maximum(), 20);

    QString answer = QStringLiteral("1.5");
    w->TimeDialog = [&answer](QWidget *, const QString &, const QString &) { return answer; };
    Run(CommandId::GoTo);
    ASSERT_TRUE(WaitUntil([&] { return w->playback().fileName() == b.path() && w->playback().position() == 5; }));
    EXPECT_EQ(bar->value(), 15);
    EXPECT_TRUE(Near(ShownColour(*w), kBlue));
    ASSERT_TRUE(WaitUntil([&] { return Readout().contains(bName); }));
    EXPECT_TRUE(Readout().contains(QStringLiteral("0:01 / 0:02 \u00b7 ") + bName + QStringLiteral(" 0:00 / 0:01")))
        << Readout().toStdString();

    answer = QStringLiteral("soon");
    Run(CommandId::GoTo);
    EXPECT_EQ(Message(), QStringLiteral("Not a time: soon"));
    EXPECT_EQ(w->playback().position(), 5);

    // The bar moved by the user lands in the file its value lies in.
    bar->setValue(3);
    ASSERT_TRUE(WaitUntil([&] { return w->playback().fileName() == a.path() && w->playback().position() == 3; }));

    Run(CommandId::BarSpan);
    EXPECT_EQ(bar->maximum(), 10);
    EXPECT_EQ(bar->value(), 3);
    Run(CommandId::BarSpan);
    EXPECT_EQ(bar->maximum(), 20);
}
