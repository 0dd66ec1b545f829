// Files named by address, as the desktop hands them over, and the times the
// media controls are told.

#include "app/Options.h"
#include "ui/desktop/FileAddress.h"
#include "ui/desktop/MediaPlayer2.h"

#include <gtest/gtest.h>

using zd::desktop::LocalPathOf;

TEST(FileAddress, GivesThePathsBytesOrTheReason)
{
    struct Case {
        std::string argument;
        std::string path;   // when taken
        std::string error;  // when refused: part of the reason
    };
    const Case cases[] = {
        // Paths stand as they are, however they look.
        {"clip.kqc", "clip.kqc", ""},
        {"/tmp/a%20b.kqc", "/tmp/a%20b.kqc", ""},
        {"http://example.org/a.kqc", "http://example.org/a.kqc", ""},
        {"filer/a.kqc", "filer/a.kqc", ""},
        // The three spellings of a local address, any case of the scheme.
        {"file:///home/me/clip.kqc", "/home/me/clip.kqc", ""},
        {"file://localhost/home/me/clip.kqc", "/home/me/clip.kqc", ""},
        {"FILE://LocalHost/x.kqc", "/x.kqc", ""},
        {"file:/home/me/clip.kqc", "/home/me/clip.kqc", ""},
        // Escapes decode to bytes, those of a name in another encoding too.
        {"file:///tmp/my%20clips/%E4%B8%AD.kqc", "/tmp/my clips/\xe4\xb8\xad.kqc", ""},
        {"file:///tmp/%ff%FE.kqc", "/tmp/\xff\xfe.kqc", ""},
        {"file:///tmp/100%25.kqc", "/tmp/100%.kqc", ""},
        {"file:///tmp/a%2Fb.kqc", "/tmp/a/b.kqc", ""},
        // A query or a fragment is no part of the path.
        {"file:///tmp/a.kqc?x=1", "/tmp/a.kqc", ""},
        {"file:///tmp/a.kqc#t=5", "/tmp/a.kqc", ""},
        {"file:///tmp/%23a.kqc", "/tmp/#a.kqc", ""},
        // Refused.
        {"file://server/share/a.kqc", "", "another machine"},
        {"file://server", "", "another machine"},
        {"file://localhost", "", "names no file"},
        {"file:a.kqc", "", "absolute path"},
        {"file:", "", "absolute path"},
        {"file:///tmp/a%2.kqc", "", "broken %-escape"},
        {"file:///tmp/a%", "", "broken %-escape"},
        {"file:///tmp/a%zz", "", "broken %-escape"},
        {"file:///tmp/a%00.kqc", "", "zero byte"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        const zd::desktop::LocalFile got = LocalPathOf(c.argument);
        EXPECT_EQ(got.path, c.path);
        if (c.error.empty()) {
            EXPECT_EQ(got.error, "");
        } else {
            EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
            EXPECT_EQ(got.error.rfind(c.argument, 0), 0u) << "the reason names the address: " << got.error;
        }
    }
}

// The command line takes addresses where it takes paths, and every file named;
// the first one plays.
TEST(FileAddress, CommandLineTakesAddressesAndSeveralFiles)
{
    struct Case {
        std::vector<std::string> args;
        std::string file;
        std::vector<std::string> files;
        std::string error;
    };
    const Case cases[] = {
        {{"zoduduzo", "file:///tmp/a%20b.kqc"}, "/tmp/a b.kqc", {"/tmp/a b.kqc"}, ""},
        {{"zoduduzo", "file:///tmp/a.kqc", "/tmp/b.kqc", "file:///tmp/c.kqc"},
         "/tmp/a.kqc",
         {"/tmp/a.kqc", "/tmp/b.kqc", "/tmp/c.kqc"},
         ""},
        {{"zoduduzo", "--autoexit", "--", "file:///tmp/-a.kqc"}, "/tmp/-a.kqc", {"/tmp/-a.kqc"}, ""},
        {{"zoduduzo", "a.kqc", "", "b.kqc"}, "a.kqc", {"a.kqc", "b.kqc"}, ""},
        {{"zoduduzo", "file://host/a.kqc", "b.kqc"},
         "b.kqc",
         {"b.kqc"},
         "file://host/a.kqc: names a file on another machine; only local files can be played"},
        {{"zoduduzo", "--autoexit", "file:///tmp/%zz"}, "", {}, "file:///tmp/%zz: holds a broken %-escape"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        const zd::app::Options o = zd::app::ParseOptions(c.args);
        EXPECT_EQ(o.file, c.file);
        EXPECT_EQ(o.files, c.files);
        EXPECT_EQ(o.error, c.error);
    }
}

TEST(MediaPlayer2, TimesAreMicrosecondsAtTheFilesRate)
{
    using zd::desktop::MediaPlayer2;
    struct Case {
        int frame, fps;
        qlonglong microseconds;
    };
    const Case cases[] = {
        {0, 25, 0},
        {100, 25, 4000000},
        {250, 25, 10000000},
        {1, 30, 33333},
        {65535, 1, 65535000000LL},
        {65535, 65535, 1000000},
        {5, 0, 0}, // no rate: no time
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.frame) + " at " + std::to_string(c.fps));
        EXPECT_EQ(MediaPlayer2::Microseconds(c.frame, c.fps), c.microseconds);
        if (c.fps > 0)
            EXPECT_EQ(MediaPlayer2::FrameAt(c.microseconds, c.fps), c.frame) << "and back";
    }
    // A time between frames goes to the nearest one.
    EXPECT_EQ(MediaPlayer2::FrameAt(2519999, 25), 63);
    EXPECT_EQ(MediaPlayer2::FrameAt(2520000, 25), 63);
    EXPECT_EQ(MediaPlayer2::FrameAt(2540000, 25), 64);
    EXPECT_EQ(MediaPlayer2::FrameAt(-5, 25), 0);
}
