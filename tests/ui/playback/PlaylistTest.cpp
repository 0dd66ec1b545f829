// A file's neighbours in its folder, as next and previous walk them.

#include "EngineFixtures.h"
#include "ui/playback/Recording.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

using namespace zdtest;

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
