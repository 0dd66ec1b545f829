// Lists of files played as one: the join from one file into the next on the
// run's own clock, a file of the list that cannot be opened, the end of the
// list, and next / previous through a list or through a file's folder.

#include "tests/ui/UiTestSupport.h"

#include "ui/playback/Playback.h"
#include "ui/playback/Recording.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>

using namespace zdtest;
using zd::playback::Playback;

namespace {

constexpr std::int64_t kMs = 1'000'000;

void WriteFile(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

bool Is(QRgb pixel, Rgb want)
{
    return std::abs(qRed(pixel) - want.r) < 40 && std::abs(qGreen(pixel) - want.g) < 40 &&
           std::abs(qBlue(pixel) - want.b) < 40;
}

// A playback owner on a clock the test runs, recording what it presents.
struct ClockedPlayback {
    ClockedPlayback()
    {
        Playback::setDefaultStillWait(std::chrono::seconds(20));
        p = std::make_unique<Playback>(nullptr, [this] { return now; });
        QObject::connect(p.get(), &Playback::frameReady, [this](const QImage &display, const QImage &) {
            shown.push_back({p->recording().index(), display.pixel(display.width() / 2, display.height() / 2)});
        });
        QObject::connect(p.get(), &Playback::skipped,
                         [this](const std::string &path, const std::string &) { skipped.push_back(path); });
    }
    ~ClockedPlayback() { Playback::setDefaultStillWait(std::chrono::milliseconds(80)); }

    // The next tick, at `at` ms of the clock.
    void TickAt(std::int64_t at)
    {
        now = at * kMs;
        ASSERT_TRUE(p->waitForNextFrame(std::chrono::seconds(20)));
        p->tick();
    }

    struct Frame {
        int entry;
        QRgb colour;
    };
    std::int64_t now = 0;
    std::unique_ptr<Playback> p;
    std::vector<Frame> shown;
    std::vector<std::string> skipped;
};

} // namespace

// A at 10 fps (red, green), a file that is no container, C at 5 fps (blue,
// white, red). C's first frame comes at the tick after A's last, one frame of
// A's rate later, decoded ahead: no tick finds it missing, none is late. The
// broken file is named once and passed over. C's frames then follow at C's
// own rate, and after C the list is back at A's first frame, paused, with the
// figures counting every frame of the list.
TEST(PlaylistPlayback, FilesRunIntoEachOtherOnTheClockAndTheListEndsAtItsStart)
{
    TempFile a(SolidClip({kRed, kGreen}, 10));
    TempFile broken(Bytes{'n', 'o', 't', ' ', 'k', 'q', 'c'});
    TempFile c(SolidClip({kBlue, kWhite, kRed}, 5));
    ClockedPlayback t;
    Playback &p = *t.p;
    ASSERT_TRUE(p.openList({a.path(), broken.path(), c.path()}, false));
    EXPECT_TRUE(p.recording().isList());
    ASSERT_EQ(t.shown.size(), 1u);
    t.shown.clear();

    p.play();
    EXPECT_EQ(t.skipped, std::vector<std::string>{broken.path()});
    struct Step {
        std::int64_t atMs;
        int entry;
        Rgb colour;
        int position;
    };
    const Step steps[] = {
        {100, 0, kRed, 0}, {200, 0, kGreen, 1}, {300, 2, kBlue, 0}, {500, 2, kWhite, 1}, {700, 2, kRed, 2},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.atMs);
        t.TickAt(step.atMs);
        ASSERT_FALSE(t.shown.empty());
        EXPECT_EQ(t.shown.back().entry, step.entry);
        EXPECT_TRUE(Is(t.shown.back().colour, step.colour));
        EXPECT_EQ(p.position(), step.position);
        EXPECT_TRUE(p.playing());
    }
    EXPECT_EQ(t.shown.size(), std::size(steps));
    EXPECT_EQ(p.fileName(), c.path());
    EXPECT_EQ(p.frameCount(), 3);
    EXPECT_EQ(p.fps(), 5);
    EXPECT_EQ(p.stats().lateTicks, 0u);

    t.TickAt(900); // past C's last frame: the end of the list
    EXPECT_FALSE(p.playing());
    EXPECT_TRUE(p.loaded());
    EXPECT_EQ(p.recording().index(), 0);
    EXPECT_EQ(p.fileName(), a.path());
    EXPECT_EQ(p.position(), 0);
    EXPECT_TRUE(Is(t.shown.back().colour, kRed));
    EXPECT_EQ(p.stats().framesShown, 5u);
    EXPECT_EQ(t.skipped.size(), 1u) << "a file refused once is not named again";
}

// With the rewind off (an unattended run), the list ends after its last file,
// not after the first; one file alone still ends where it always did.
TEST(PlaylistPlayback, FinishedComesAfterTheWholeList)
{
    TempFile a(SolidClip({kRed}, 10));
    TempFile b(SolidClip({kGreen}, 10));
    ClockedPlayback t;
    Playback &p = *t.p;
    p.setRewindAtEnd(false);
    int finished = 0;
    QObject::connect(&p, &Playback::finished, [&] { ++finished; });
    ASSERT_TRUE(p.openList({a.path(), b.path()}, false));
    p.play();
    for (std::int64_t at = 100; at <= 300; at += 100)
        t.TickAt(at);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(p.fileName(), b.path());
    EXPECT_TRUE(Is(t.shown.back().colour, kGreen));
}

// The other recordings of a folder, in natural name order, nearest first; a
// file that has gone still has its place among them.
TEST(Playlist, FolderNeighboursInNaturalOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    for (const char *name : {"cam_1.kqc", "cam_2.kqc", "cam_10.kqc", "cam_3.KQC", "notes.txt", "kqc"})
        WriteFile(folder + name, Bytes{1});
    QDir(dir.path()).mkdir(QStringLiteral("sub.kqc"));
    struct Case {
        const char *file;
        int direction;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"cam_2.kqc", +1, {"cam_3.KQC", "cam_10.kqc"}},
        {"cam_2.kqc", -1, {"cam_1.kqc"}},
        {"cam_1.kqc", -1, {}},
        {"cam_10.kqc", +1, {}},
        {"cam_5.kqc", +1, {"cam_10.kqc"}},
        {"cam_5.kqc", -1, {"cam_3.KQC", "cam_2.kqc", "cam_1.kqc"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.direction > 0 ? " +1" : " -1"));
        std::vector<std::string> want;
        for (const std::string &name : c.want)
            want.push_back(folder + name);
        EXPECT_EQ(zd::playback::FolderNeighbours(folder + c.file, c.direction), want);
    }
    EXPECT_TRUE(zd::playback::FolderNeighbours(folder + "gone/cam_1.kqc", +1).empty());
}

// Next and previous: through a list, passing over a file that cannot be
// opened; for a file opened alone, through its folder; nothing at either end.
// A playing file goes on playing in the next one.
TEST(PlaylistPlayback, NextAndPreviousWalkTheListOrTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    WriteFile(folder + "cam_1.kqc", SolidClip({kRed}, 10));
    WriteFile(folder + "cam_2.kqc", SolidClip({kGreen}, 10));
    WriteFile(folder + "cam_3.kqc", Bytes{'x'});
    WriteFile(folder + "cam_10.kqc", SolidClip({kBlue}, 10));
    ClockedPlayback t;
    Playback &p = *t.p;

    ASSERT_TRUE(p.open(folder + "cam_2.kqc", false));
    EXPECT_FALSE(p.recording().isList());
    EXPECT_TRUE(p.hasNextFile());
    EXPECT_TRUE(p.nextFile());
    EXPECT_EQ(p.fileName(), folder + "cam_10.kqc");
    EXPECT_EQ(t.skipped, std::vector<std::string>{folder + "cam_3.kqc"});
    EXPECT_FALSE(p.hasNextFile());
    EXPECT_FALSE(p.nextFile());
    EXPECT_EQ(p.fileName(), folder + "cam_10.kqc");
    EXPECT_TRUE(p.previousFile());
    EXPECT_EQ(p.fileName(), folder + "cam_2.kqc");
    EXPECT_TRUE(p.previousFile());
    EXPECT_EQ(p.fileName(), folder + "cam_1.kqc");
    EXPECT_FALSE(p.previousFile());
    EXPECT_TRUE(Is(t.shown.back().colour, kRed));

    ASSERT_TRUE(p.openList({folder + "cam_10.kqc", folder + "cam_3.kqc", folder + "cam_1.kqc"}, false));
    EXPECT_FALSE(p.hasPreviousFile());
    p.play();
    EXPECT_TRUE(p.nextFile());
    EXPECT_EQ(p.recording().index(), 2);
    EXPECT_EQ(p.fileName(), folder + "cam_1.kqc");
    EXPECT_TRUE(p.playing()) << "the next file goes on playing";
    EXPECT_FALSE(p.nextFile());
    EXPECT_TRUE(p.previousFile());
    EXPECT_EQ(p.recording().index(), 0);
    EXPECT_TRUE(p.playing());
}
