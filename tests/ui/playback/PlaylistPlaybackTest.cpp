// Lists of files played as one: the join from one file into the next on the
// run's own clock, a file of the list that cannot be opened, the end of the
// list, and next / previous through a list or through a file's folder.

#include "EngineFixtures.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTemporaryDir>

#include <iterator>
#include <string>
#include <vector>

using namespace zdtest;
using zd::playback::Playback;

// A at 10 fps (red, green), a file that is no container, C at 5 fps (blue,
// white, red). C's first frame comes at the tick after A's last, one frame of
// A's rate later, decoded ahead: no tick finds it missing, none is late. The
// broken file is named once and passed over. C's frames then follow at C's
// own rate, and after C the list is back at A's first frame, paused, with the
// figures counting every frame of the list.
TEST(PlaylistPlayback, FilesRunIntoEachOtherOnTheClockAndTheListEndsAtItsStart)
{
    TempFile a(ColourClip({kRed, kGreen}, 10));
    TempFile broken(Bytes{'n', 'o', 't', ' ', 'k', 'q', 'c'});
    TempFile c(ColourClip({kBlue, kWhite, kRed}, 5));
    EnginePlayback t;
    Playback &p = *t.p;
    ASSERT_TRUE(p.openList({a.path(), broken.path(), c.path()}, false));
    EXPECT_TRUE(p.recording().isList());
    ASSERT_EQ(t.shown.size(), 1u);
    t.shown.clear();

    p.play();
    EXPECT_EQ(t.skippedFiles, std::vector<std::string>{broken.path()});
    struct Step {
        std::int64_t atMs;
        int entry;
        Colour colour;
        int position;
    };
    const Step steps[] = {
        {100, 0, kRed, 0}, {200, 0, kGreen, 1}, {300, 2, kBlue, 0}, {500, 2, kWhite, 1}, {700, 2, kRed, 2},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.atMs);
        ASSERT_TRUE(t.tickAt(step.atMs));
        ASSERT_FALSE(t.shown.empty());
        EXPECT_EQ(t.shown.back().entry, step.entry);
        EXPECT_EQ(t.shown.back().colour, ColourIndex(step.colour));
        EXPECT_EQ(p.position(), step.position);
        EXPECT_TRUE(p.playing());
    }
    EXPECT_EQ(t.shown.size(), std::size(steps));
    EXPECT_EQ(p.fileName(), c.path());
    EXPECT_EQ(p.frameCount(), 3);
    EXPECT_EQ(p.fps(), 5);
    EXPECT_EQ(p.stats().lateTicks, 0u);

    ASSERT_TRUE(t.tickAt(900)); // past C's last frame: the end of the list
    EXPECT_FALSE(p.playing());
    EXPECT_TRUE(p.loaded());
    EXPECT_EQ(p.recording().index(), 0);
    EXPECT_EQ(p.fileName(), a.path());
    EXPECT_EQ(p.position(), 0);
    EXPECT_EQ(t.shown.back().colour, ColourIndex(kRed));
    EXPECT_EQ(p.stats().framesShown, 5u);
    EXPECT_EQ(t.skippedFiles.size(), 1u) << "a file refused once is not named again";
    EXPECT_TRUE(t.failures.empty()) << t.failures.front();
}

// With the rewind off (an unattended run), the list ends after its last file,
// not after the first; one file alone still ends where it always did.
TEST(PlaylistPlayback, FinishedComesAfterTheWholeList)
{
    TempFile a(ColourClip({kRed}, 10));
    TempFile b(ColourClip({kGreen}, 10));
    EnginePlayback t;
    Playback &p = *t.p;
    p.setRewindAtEnd(false);
    int finished = 0;
    QObject::connect(&p, &Playback::finished, [&] { ++finished; });
    ASSERT_TRUE(p.openList({a.path(), b.path()}, false));
    p.play();
    for (std::int64_t at = 100; at <= 300; at += 100)
        ASSERT_TRUE(t.tickAt(at)) << at;
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(p.fileName(), b.path());
    EXPECT_EQ(t.shown.back().colour, ColourIndex(kGreen));
    EXPECT_TRUE(t.failures.empty()) << t.failures.front();
}

// Next and previous: through a list, passing over a file that cannot be
// opened; for a file opened alone, through its folder; nothing at either end.
// A playing file goes on playing in the next one.
TEST(PlaylistPlayback, NextAndPreviousWalkTheListOrTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    WriteFile(folder + "cam_1.kqc", ColourClip({kRed}, 10));
    WriteFile(folder + "cam_2.kqc", ColourClip({kGreen}, 10));
    WriteFile(folder + "cam_3.kqc", Bytes{'x'});
    WriteFile(folder + "cam_10.kqc", ColourClip({kBlue}, 10));
    EnginePlayback t;
    Playback &p = *t.p;

    ASSERT_TRUE(p.open(folder + "cam_2.kqc", false));
    EXPECT_FALSE(p.recording().isList());
    EXPECT_TRUE(p.hasNextFile());
    EXPECT_TRUE(p.nextFile());
    EXPECT_EQ(p.fileName(), folder + "cam_10.kqc");
    EXPECT_EQ(t.skippedFiles, std::vector<std::string>{folder + "cam_3.kqc"});
    EXPECT_FALSE(p.hasNextFile());
    EXPECT_FALSE(p.nextFile());
    EXPECT_EQ(p.fileName(), folder + "cam_10.kqc");
    EXPECT_TRUE(p.previousFile());
    EXPECT_EQ(p.fileName(), folder + "cam_2.kqc");
    EXPECT_TRUE(p.previousFile());
    EXPECT_EQ(p.fileName(), folder + "cam_1.kqc");
    EXPECT_FALSE(p.previousFile());
    EXPECT_EQ(t.shown.back().colour, ColourIndex(kRed));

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
